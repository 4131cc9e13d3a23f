#include "http/user_agent.h"

#include <openssl/ssl.h>

namespace tollcaller::http {

bool connectionSpeaksHttp2(CURL* curl) noexcept {
  // libcurl settles the protocol by ALPN during the handshake but reports the HTTP version only
  // after the response arrives, too late for a request header. The TLS session knows earlier.
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr) {
    return false;
  }
  if (info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) return false;
  const unsigned char* proto = nullptr;
  unsigned int len = 0;
  SSL_get0_alpn_selected(static_cast<SSL*>(info->internals), &proto, &len);
  return len == 2 && proto[0] == 'h' && proto[1] == '2';
}

}  // namespace tollcaller::http
