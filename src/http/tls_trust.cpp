#include "http/tls_trust.h"

#include <cstdlib>

#include <unistd.h>

namespace tollcaller::http {

TrustStore TrustStore::fromProcess() {
  TrustStore store;
  // A bundle that cannot be read adds nothing; it does not make every connection fail.
  if (const char* file = std::getenv("SSL_CERT_FILE");
      file != nullptr && *file != '\0' && access(file, R_OK) == 0) {
    store.caFile = file;
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr) store.caDir = dir;
  return store;
}

}  // namespace tollcaller::http
