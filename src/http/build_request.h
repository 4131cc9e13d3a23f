// The request for one URL of an exchange: its target and route (direct or through a proxy),
// its header fields in a fixed order, and its share of the exchange's time; or the reason it
// cannot go out.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/client_state.h"
#include "http/outgoing_request.h"
#include "url/url.h"

namespace tollcaller::http {

// What the requests of one exchange are built from besides their URL: what stays the same, and
// what a redirect carries over.
struct RequestContext {
  ClientState& state;
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds limit;  // the time from the start to the deadline
  std::string bearer;               // "Bearer <key>", or empty
  std::string_view paymentHeaderValue;
  bool authorizationDropped = false;
  std::string referer;  // empty: none
};

// "Bearer <key>" from PENNYGATE_API_KEY when it is set and not empty, else empty.
std::string bearerFromEnvironment();

// Errors (each a reason for "performing request"): a scheme other than http and https, a
// header value that could end its line early, no host, a proxy refused (proxy_config.h), a host
// name without an ASCII form, no time left, no trust for a TLS connection.
base::Result<OutgoingRequest> buildRequest(const RequestContext& context, const url::Url& current);

}  // namespace tollcaller::http
