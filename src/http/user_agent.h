// The client's own product token: it names the client and the HTTP version it speaks, so the
// text differs between HTTP/1.1 and HTTP/2. Both texts have the same length so the one in a
// prepared header list can be switched in place once the connection's protocol is known.
#pragma once

#include <curl/curl.h>

namespace tollcaller::http {

inline constexpr char userAgentHttp11[] = "tollcaller-http/1.1";
inline constexpr char userAgentHttp2[] = "tollcaller-http/2.0";
static_assert(sizeof(userAgentHttp11) == sizeof(userAgentHttp2));

// Whether the connection a transfer is about to use negotiated "h2" by ALPN. Valid once the
// connection is set up (in the CURLOPT_PREREQFUNCTION callback). False when the TLS layer is not
// one whose session can be asked, which keeps the HTTP/1.1 text.
bool connectionSpeaksHttp2(CURL* curl) noexcept;

}  // namespace tollcaller::http
