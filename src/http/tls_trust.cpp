#include "http/tls_trust.h"

#include <cstdlib>

namespace tollcaller::http {

TrustStore TrustStore::fromProcess() {
  TrustStore store;
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr) store.caFile = file;
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr) store.caDir = dir;
  return store;
}

}  // namespace tollcaller::http
