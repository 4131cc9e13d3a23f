// The macOS part of trust (platform_search.h). Until the Security framework's evaluation takes
// its place, the bundle the system keeps for OpenSSL builds, through the same store as Linux.
#include <string>

#include <unistd.h>

#include "trust/platform_search.h"
#include "trust/regular_file.h"
#include "trust/store_attach.h"

namespace tollcaller::trust {

base::Result<Sources> platformSources(const std::string& root) {
  const std::string path = root + "/etc/ssl/cert.pem";
  if (kindOf(path) != PathKind::regularFile || access(path.c_str(), R_OK) != 0) {
    return {{},
            base::Error("SSL certificate problem: no trust store found (looked for "
                        "/etc/ssl/cert.pem); set SSL_CERT_FILE to a bundle of trusted CA "
                        "certificates")};
  }
  base::Result<Sources> out;
  out.value.bundle = path;
  out.value.bundleNamed = path;
  out.value.platform = true;
  return out;
}

base::MaybeError platformAttach(void* sslContext, const Sources& sources, BundleIndex* bundle) {
  return attachToStore(sslContext, bundle, sources.folders);
}

}  // namespace tollcaller::trust
