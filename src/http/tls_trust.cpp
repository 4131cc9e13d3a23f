/*
 * Builds the transport's trust from the process environment. Where libcurl runs on OpenSSL and the
 * trust library can attach, the trust library decides the trust, and attachTrust later hands it to
 * each new SSL_CTX. Otherwise only the SSL_CERT_FILE and SSL_CERT_DIR overrides are kept.
 */
#include "http/tls_trust.h"

#include <cstdlib>

#include <unistd.h>

#include "http/tls_backend.h"

namespace tollcaller::http {

TrustStore TrustStore::fromProcess() {
  TrustStore store;
  if (!curlUsesOpenSsl() || !trust::canAttach()) {
    // Another TLS layer: the overrides as given, its own defaults otherwise.
    if (const char* file = std::getenv("SSL_CERT_FILE");
        file != nullptr && *file != '\0' && access(file, R_OK) == 0) {
      store.caFile = file;
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr) store.caDir = dir;
    return store;
  }
  store.chosenHere = true;
  store.process = trust::ProcessTrust::fromEnvironment();
  return store;
}

base::MaybeError attachTrust(void* sslContext, const TrustStore* trust) noexcept {
  // With no process trust, which is the other-TLS-layer case, nothing is attached and no error is
  // reported.
  if (trust == nullptr || !trust->process) return std::nullopt;
  try {
    return trust->process->attach(sslContext);
  } catch (...) {
    return base::Error("out of memory while setting up the trust store");
  }
}

}  // namespace tollcaller::http
