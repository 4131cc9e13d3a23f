#include "http/user_agent.h"

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/ssl.h>
#endif

#include "http/tls_backend.h"

namespace tollcaller::http {

bool connectionSpeaksHttp2(CURL* curl) noexcept {
#if TOLLCALLER_HAVE_OPENSSL
  // libcurl settles the protocol by ALPN during the handshake but reports the HTTP version only
  // after the response arrives, too late for a request header. The TLS session knows earlier.
  // The session is only read when libcurl runs on the OpenSSL we were built against: another
  // library reporting itself as the OpenSSL backend would hand over a session of its own kind.
  if (!curlUsesOpenSsl()) return false;
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr) {
    return false;
  }
  if (info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) return false;
  const unsigned char* proto = nullptr;
  unsigned int len = 0;
  SSL_get0_alpn_selected(static_cast<SSL*>(info->internals), &proto, &len);
  return len == 2 && proto[0] == 'h' && proto[1] == '2';
#else
  (void)curl;
  return false;
#endif
}

}  // namespace tollcaller::http
