// One GET of the paid endpoint: the fixed "Accept" header, the bearer key from
// PENNYGATE_API_KEY when it is set and not empty, and the payment header when one is given.
// Every status is a success of this operation; acting on it is the caller's job.
#pragma once

#include <string_view>

#include "base/body_observer.h"
#include "base/byte_buffer.h"
#include "base/error.h"
#include "http/client.h"

namespace tollcaller::http {

// Status, body and error, in this order. With an error the body is absent (empty) and
// the status is 0, except after a failure while reading the body, which keeps the status of the
// response being read.
struct ResponseResult {
  long status = 0;
  base::ByteBuffer body;
  base::MaybeError error;
};

// Errors: "building request: %w" (the URL text does not parse; nothing sent),
// "performing request: %w" (no final response: scheme, host, header values, proxy guard,
// network, TLS, time limit before the headers, redirects), "reading response body: %w".
// observer, when given, follows the final response's body while it arrives (when its length is
// announced and it is not encoded); it has been told end() when getResource returns.
ResponseResult getResource(Client& client, std::string_view url,
                           std::string_view paymentHeaderValue,
                           base::BodyObserver* observer = nullptr);

}  // namespace tollcaller::http
