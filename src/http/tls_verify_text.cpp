#include "http/tls_verify_text.h"

#include <new>

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#endif

#include "http/libcurl_texts.h"
#include "http/tls_backend.h"

namespace tollcaller::http {
namespace {

// libcurl sets the result to 1 (X509_V_ERR_UNSPECIFIED) when a handshake starts and to
// OpenSSL's own once verification has run; only the latter tells anything.
bool verificationRan(long result) { return result > 1; }

// The first refusal OpenSSL's verification ended in during this transfer (one thread makes every
// transfer).
long refusedWith = 0;

#if TOLLCALLER_HAVE_OPENSSL
// Each watched context keeps the verify callback it had, freed with the context.
struct Watched {
  SSL_verify_cb previous;
};

void freeWatched(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<Watched*>(ptr);
}

int watchedIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeWatched);
  return index;
}

int onVerify(int preverified, X509_STORE_CTX* store) {
  const auto* ssl = static_cast<const SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const Watched* watched =
      ssl != nullptr
          ? static_cast<const Watched*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), watchedIndex()))
          : nullptr;
  const int verdict = watched != nullptr && watched->previous != nullptr
                          ? watched->previous(preverified, store)
                          : preverified;
  if (verdict == 0 && refusedWith == 0) refusedWith = X509_STORE_CTX_get_error(store);
  return verdict;
}
#endif

}  // namespace

void watchVerification(void* sslContext) noexcept {
#if TOLLCALLER_HAVE_OPENSSL
  if (sslContext == nullptr || !curlUsesOpenSsl() || watchedIndex() < 0) return;
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  if (SSL_CTX_get_verify_callback(ctx) == onVerify) return;
  auto* watched = new (std::nothrow) Watched{SSL_CTX_get_verify_callback(ctx)};
  if (watched == nullptr) return;
  if (SSL_CTX_set_ex_data(ctx, watchedIndex(), watched) != 1) {
    delete watched;
    return;
  }
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), onVerify);
#else
  (void)sslContext;
#endif
}

void forgetVerification() noexcept { refusedWith = 0; }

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
  // What the client saw OpenSSL refuse first; else what libcurl recorded.
  long result = refusedWith;
  if (result == 0 &&
      curl_easy_getinfo(curl,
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
