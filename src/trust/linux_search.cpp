// The Linux part of trust (platform_search.h).
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "trust/folder_lookup.h"
#include "trust/platform_search.h"
#include "trust/regular_file.h"
#include "trust/store_attach.h"

namespace tollcaller::trust {
namespace {

// Each folder that holds at least one hashed name is kept, in this order, so both can end up in
// Sources.folders.
constexpr std::array<const char*, 2> hashedFolders = {"/etc/ssl/certs", "/etc/pki/tls/certs"};
// The search stops at the first of these names that exists, even when that file turns out to be
// unusable; later names are then never tried.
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

base::Error unusableBundle(const std::string& path, const std::string& reason) {
  return base::Error("cannot use the system's certificate bundle " + path + ": " + reason);
}

}  // namespace

// Each path is root plus the fixed path: a root of "/tmp/sysroot" makes
// "/tmp/sysroot/etc/ssl/certs", and an empty root uses the real paths.
base::Result<Sources> platformSources(const std::string& root) {
  base::Result<Sources> out;
  for (const char* folder : hashedFolders) {
    const std::string path = root + folder;
    if (holdsHashedEntries(path)) out.value.folders.push_back(path);
  }
  for (const char* bundle : bundles) {
    const std::string path = root + bundle;
    // A name that is there at all, even as a link leading nowhere, is the bundle.
    struct stat st {};
    // lstat succeeds for a link that leads nowhere, so such a link is not skipped; it ends the
    // search with an error instead.
    if (lstat(path.c_str(), &st) != 0) continue;
    switch (kindOf(path)) {
      case PathKind::missing:
        return {{}, unusableBundle(path, std::strerror(errno))};
      case PathKind::directory:
        return {{}, unusableBundle(path, "is a directory")};
      case PathKind::other:
        return {{}, unusableBundle(path, "not a regular file")};
      case PathKind::regularFile:
        break;
    }
    // An existing but unreadable bundle is an error rather than skipped; for a file only root may
    // read, this fails with the strerror text of EACCES.
    if (access(path.c_str(), R_OK) != 0) return {{}, unusableBundle(path, std::strerror(errno))};
    out.value.bundle = path;
    out.value.bundleNamed = path;
    break;
  }
  // Either source alone is enough; platform is marked only when at least one was found.
  if (out.value.bundle.empty() && out.value.folders.empty()) return {{}, base::Error(noTrustStore)};
  out.value.platform = true;
  return out;
}

base::MaybeError platformAttach(void* sslContext, const Sources& sources, BundleIndex* bundle) {
  return attachToStore(sslContext, bundle, sources.folders);
}

}  // namespace tollcaller::trust
