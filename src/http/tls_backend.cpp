/*
 * Reads libcurl's version data once, in a static initializer, and reports OpenSSL when its TLS
 * version text starts with "OpenSSL/".
 */
#include "http/tls_backend.h"

#include <cstring>

#include <curl/curl.h>

namespace tollcaller::http {

bool curlUsesOpenSsl() noexcept {
  static const bool openssl = [] {
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    return v != nullptr && v->ssl_version != nullptr &&
           std::strncmp(v->ssl_version, "OpenSSL/", 8) == 0;
  }();
  return openssl;
}

}  // namespace tollcaller::http
