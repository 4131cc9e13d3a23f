#include "http/tls_trust.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "http/tls_backend.h"
#include "http/tls_bundle_lookup.h"

namespace tollcaller::http {
namespace {

constexpr char hashedFolder[] = "/etc/ssl/certs";
constexpr std::array<const char*, 6> bundles = {
    "/etc/ssl/certs/ca-certificates.crt",              // Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL, CentOS
    "/etc/pki/tls/certs/ca-bundle.crt",                // older Fedora and RHEL
    "/etc/ssl/ca-bundle.pem",                          // openSUSE
    "/etc/pki/tls/cacert.pem",
    "/etc/ssl/cert.pem",  // Alpine
};

bool readableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// OpenSSL finds a certificate in a hashed folder by the name "<subject hash>.<n>".
bool isHashName(const char* name) {
  size_t i = 0;
  for (; i < 8; ++i) {
    if (!isHex(name[i])) return false;
  }
  if (name[i++] != '.' || name[i] == '\0') return false;
  for (; name[i] != '\0'; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool isHashedFolder(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  bool hashed = false;
  while (const dirent* entry = readdir(dir)) {
    if (isHashName(entry->d_name)) {
      hashed = true;
      break;
    }
  }
  closedir(dir);
  return hashed;
}

void useBundle(TrustStore& store, const std::string& path, bool lazy) {
  if (lazy && BundleLookup::available()) {
    store.lazyFile = std::make_shared<BundleLookup>(path);
  } else {
    store.caFile = path;
  }
}

}  // namespace

TrustStore TrustStore::choose(const char* certFile, const char* certDir, const std::string& root,
                              bool lazy) {
  TrustStore store;
  store.chosenHere = true;
  // A bundle that cannot be read counts as not named; it does not make every connection fail.
  const bool fileSet = certFile != nullptr && *certFile != '\0' && readableFile(certFile);
  const bool dirSet = certDir != nullptr && *certDir != '\0';
  if (fileSet || dirSet) {
    if (fileSet) useBundle(store, certFile, lazy);
    if (dirSet) store.caDir = certDir;
    return store;
  }
  if (isHashedFolder(root + hashedFolder)) {
    store.caDir = root + hashedFolder;
    return store;
  }
  for (const char* bundle : bundles) {
    const std::string path = root + bundle;
    if (readableFile(path)) {
      useBundle(store, path, lazy);
      return store;
    }
  }
  store.found = false;
  return store;
}

TrustStore TrustStore::fromProcess() {
  if (!curlUsesOpenSsl()) {
    // Another TLS layer: the overrides as given, its own defaults otherwise.
    TrustStore store;
    if (const char* file = std::getenv("SSL_CERT_FILE");
        file != nullptr && *file != '\0' && access(file, R_OK) == 0) {
      store.caFile = file;
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr) store.caDir = dir;
    return store;
  }
  return choose(std::getenv("SSL_CERT_FILE"), std::getenv("SSL_CERT_DIR"), "", true);
}

bool attachTrust(void* sslContext, const TrustStore* trust) noexcept {
  if (trust == nullptr || !trust->lazyFile) return true;
  return trust->lazyFile->attach(sslContext);
}

}  // namespace tollcaller::http
