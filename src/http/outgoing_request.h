// One request as it goes to libcurl: every decision already taken by the policy above it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "http/tls_trust.h"

namespace tollcaller::http {

struct OutgoingRequest {
  std::string target;  // absolute ASCII URL: no user information, no fragment
  bool https = false;
  std::vector<std::string> headers;  // "Name: value" lines, the user agent among them
  std::string proxy;                 // proxy URL without user information, or empty: direct
  // The proxy's credentials go to libcurl apart from its URL, so that no text libcurl may quote
  // in a message holds the password.
  bool proxyCredentials = false;
  std::string proxyUser, proxyPassword;
  std::string proxyShown;  // the proxy URL as messages name it: a password shown as "***"
  std::chrono::milliseconds timeLeft{0};
  const TrustStore* trust = nullptr;
};

}  // namespace tollcaller::http
