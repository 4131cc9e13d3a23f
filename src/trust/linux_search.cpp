// The Linux part of the trust search (platform_search.h).
#include <array>
#include <string>

#include <unistd.h>

#include "trust/folder_lookup.h"
#include "trust/platform_search.h"
#include "trust/regular_file.h"

namespace tollcaller::trust {
namespace {

constexpr std::array<const char*, 2> hashedFolders = {"/etc/ssl/certs", "/etc/pki/tls/certs"};
constexpr std::array<const char*, 6> bundles = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",
    "/etc/ssl/cert.pem",
};

constexpr char noTrustStore[] =
    "SSL certificate problem: no trust store found (looked in /etc/ssl/certs and the usual "
    "bundle paths); set SSL_CERT_FILE to a bundle of trusted CA certificates";

}  // namespace

base::Result<Sources> platformSources(const std::string& root) {
  base::Result<Sources> out;
  for (const char* folder : hashedFolders) {
    const std::string path = root + folder;
    if (holdsHashedEntries(path)) out.value.folders.push_back(path);
  }
  for (const char* bundle : bundles) {
    const std::string path = root + bundle;
    if (kindOf(path) == PathKind::regularFile && access(path.c_str(), R_OK) == 0) {
      out.value.bundle = path;
      out.value.bundleNamed = path;
      break;
    }
  }
  if (out.value.bundle.empty() && out.value.folders.empty()) return {{}, base::Error(noTrustStore)};
  out.value.bundleAfterFolders = !out.value.folders.empty() && !out.value.bundle.empty();
  return out;
}

}  // namespace tollcaller::trust
