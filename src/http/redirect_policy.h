// The redirect policy, applied here with libcurl's own following switched off: which answers
// are followed, how far, and which header fields travel to the next request.
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

namespace tollcaller::http {

// An exchange sends at most this many requests: the first and nine redirects.
inline constexpr int maxRequests = 10;

// 301, 302, 303, 307 and 308 are followed when "Location" is not empty; nothing else is.
bool isFollowedRedirect(long status, std::string_view location);

// Whether "Authorization" may still go to newHost: the first request's host itself or a
// subdomain of it, compared without the port. A host holding ':' or '%' is never a subdomain.
// Once this is false for one redirect, the field stays dropped for the rest of the exchange.
bool keepsAuthorization(const url::Url& first, const url::Url& next);

// The "Referer" for a redirect from previous to next: previous without user information and
// without fragment; empty (send none) when going from "https" to "http".
std::string refererFor(const url::Url& previous, const url::Url& next);

}  // namespace tollcaller::http
