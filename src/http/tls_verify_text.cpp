#include "http/tls_verify_text.h"

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/x509_vfy.h>
#endif

#include "http/libcurl_texts.h"
#include "http/tls_backend.h"

namespace tollcaller::http {
namespace {

// libcurl sets the result to 1 (X509_V_ERR_UNSPECIFIED) when a handshake starts and to
// OpenSSL's own once verification has run; only the latter tells anything.
bool verificationRan(long result) { return result > 1; }

}  // namespace

std::string verificationCause(const std::string& reason, bool proxy) {
  return (proxy ? "SSL certificate problem with the HTTPS proxy: " : "SSL certificate problem: ") +
         reason;
}

std::string nameMismatch(const std::string& host) {
  return "no subject name of the certificate matches the host name " + host;
}

std::optional<std::string> verificationFailure(CURL* curl, CURLcode code,
                                               const std::string& libcurlReason,
                                               const VerifiedPeers& peers) {
#if TOLLCALLER_HAVE_OPENSSL
  if (curl == nullptr || !curlUsesOpenSsl()) return std::nullopt;
  // A refused chain ends the handshake with libcurl's verification code, or (where OpenSSL left
  // no error behind) with its generic TLS one.
  if (code != CURLE_PEER_FAILED_VERIFICATION && code != CURLE_SSL_CONNECT_ERROR) {
    return std::nullopt;
  }
  // Through an HTTPS proxy, no answer to CONNECT means the proxy's own handshake failed.
  long connectCode = 0;
  const bool proxySide =
      peers.viaHttpsProxy &&
      curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode) == CURLE_OK &&
      connectCode == 0;
  long result = 0;
  if (curl_easy_getinfo(curl,
                        proxySide ? CURLINFO_PROXY_SSL_VERIFYRESULT : CURLINFO_SSL_VERIFYRESULT,
                        &result) != CURLE_OK) {
    return std::nullopt;
  }
  if (verificationRan(result)) {
    return verificationCause(X509_verify_cert_error_string(result), proxySide);
  }
  // The chain verified; libcurl's own check of the name came after.
  if (code == CURLE_PEER_FAILED_VERIFICATION && namesSubjectName(libcurlReason)) {
    return verificationCause(nameMismatch(proxySide ? peers.proxyHost : peers.host), proxySide);
  }
  return std::nullopt;
#else
  (void)curl;
  (void)code;
  (void)libcurlReason;
  (void)peers;
  return std::nullopt;
#endif
}

}  // namespace tollcaller::http
