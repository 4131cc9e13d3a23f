#include "http/curl_handle.h"

#include <cstdlib>

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/crypto.h>
#endif

#include "http/libcurl_texts.h"
#include "trust/tls_config_check.h"

namespace tollcaller::http {
namespace {

// Variables that libcurl's global set-up reads by itself. SSLKEYLOGFILE makes its TLS layer
// open that file and append every session's secrets to it, and CURL_SSL_BACKEND picks the TLS
// library of a build that has several; neither is a setting of this program, which reads and
// writes no files and whose TLS hooks expect the library it was built against.
void neutraliseLibcurlEnvironment() {
  unsetenv("SSLKEYLOGFILE");
  unsetenv("CURL_SSL_BACKEND");
#if TOLLCALLER_HAVE_OPENSSL
  (void)curl_global_sslset(CURLSSLBACKEND_OPENSSL, nullptr, nullptr);
#endif
}

// libcurl's global set-up is not thread-safe and must precede the first handle; a function-local
// static runs it exactly once, and only in runs that make a request.
// Returns why it was not started, if it was not.
const base::MaybeError& initLibcurlOnce() {
  static const base::MaybeError refused = []() -> base::MaybeError {
    // The TLS library reads its configuration file while libcurl starts, before any deadline.
    if (base::MaybeError err = trust::checkTlsConfigEnvironment()) return err;
    neutraliseLibcurlEnvironment();
#if TOLLCALLER_HAVE_OPENSSL
    // The process ends soon after its transfer, and the TLS library's exit handler would free
    // every table it built, a fifth of a short http run's instructions, for nothing. Only the
    // first initialisation decides whether that handler is registered, so this one comes before
    // libcurl's; it loads nothing (the configuration file is still read by libcurl's).
    (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
#endif
    if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) (void)traceHttp2Frames();
    return std::nullopt;
  }();
  return refused;
}

}  // namespace

CurlHandle::CurlHandle() {
  if (initLibcurlOnce()) return;
  multi_ = curl_multi_init();
  if (multi_ != nullptr) curl_ = curl_easy_init();
}

const base::MaybeError& CurlHandle::startError() const noexcept { return initLibcurlOnce(); }

CurlHandle::~CurlHandle() {
  // No transfer is under way between calls (runTransfer takes the handle off the stack).
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  if (curl_ != nullptr) curl_easy_cleanup(curl_);
  curl_slist_free_all(headers_);
  curl_slist_free_all(proxyHeaders_);
}

void CurlHandle::keepHeaders(curl_slist* list) noexcept {
  curl_slist_free_all(headers_);
  headers_ = list;
}

void CurlHandle::keepProxyHeaders(curl_slist* list) noexcept {
  curl_slist_free_all(proxyHeaders_);
  proxyHeaders_ = list;
}

}  // namespace tollcaller::http
