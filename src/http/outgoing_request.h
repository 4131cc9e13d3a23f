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
  std::string proxy;                 // proxy URL, or empty for a direct connection
  std::chrono::milliseconds timeLeft{0};
  const TrustStore* trust = nullptr;
};

}  // namespace tollcaller::http
