/*
 * Chooses where the process's trust comes from and gives it to OpenSSL contexts. chooseSources
 * checks each set override variable, checking folders by kind, access and hashed entries, and
 * otherwise asks the platform search. ProcessTrust calls its chooser once, at the first question,
 * and keeps the result; the first attach that needs a bundle reads and indexes it, keeping the
 * index or its error for every later attach.
 */
#include "trust/trust.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include <unistd.h>

#include "text/quote.h"
#include "trust/bundle_index.h"
#include "trust/folder_lookup.h"
#include "trust/platform_search.h"
#include "trust/regular_file.h"
#include "trust/store_attach.h"
#include "trust/tls_policy.h"

namespace tollcaller::trust {
namespace {

// `SSL_CERT_FILE="<value>"`: how every message names a variable that was set.
std::string named(const char* variable, const std::string& value) {
  return std::string(variable) + "=" + text::quote(value);
}

base::Error unusable(const char* variable, const std::string& value, const std::string& reason) {
  return base::Error("cannot use " + named(variable, value) + " as trust: " + reason);
}

// Reads errno as left by the last failing system call, so callers use it right after that call, as
// after the stat inside kindOf.
std::string reasonFromErrno() { return std::strerror(errno); }

base::MaybeError checkBundle(const std::string& path) {
  switch (kindOf(path)) {
    case PathKind::missing:
      return unusable("SSL_CERT_FILE", path, reasonFromErrno());
    case PathKind::directory:
      return unusable("SSL_CERT_FILE", path, "is a directory");
    case PathKind::other:
      return unusable("SSL_CERT_FILE", path, "not a regular file");
    case PathKind::regularFile:
      break;
  }
  if (access(path.c_str(), R_OK) != 0) return unusable("SSL_CERT_FILE", path, reasonFromErrno());
  return std::nullopt;
}

// The ':'-separated folders of SSL_CERT_DIR, each of which must be a readable folder, and
// together holding at least one hashed entry.
base::Result<std::vector<std::string>> checkFolders(const std::string& value) {
  base::Result<std::vector<std::string>> out;
  bool anyEntry = false;
  size_t start = 0;
  // With <= the piece after the last colon is also taken; e.g. "a::b:" gives "a", "", "b", "", and
  // only a and b are kept since empty pieces are skipped.
  while (start <= value.size()) {
    size_t colon = value.find(':', start);
    if (colon == std::string::npos) colon = value.size();
    const std::string folder = value.substr(start, colon - start);
    start = colon + 1;
    if (folder.empty()) continue;
    const PathKind kind = kindOf(folder);
    if (kind == PathKind::missing) {
      return {{}, unusable("SSL_CERT_DIR", value, folder + ": " + reasonFromErrno())};
    }
    if (kind != PathKind::directory) {
      return {{}, unusable("SSL_CERT_DIR", value, folder + ": not a directory")};
    }
    if (access(folder.c_str(), R_OK | X_OK) != 0) {
      return {{}, unusable("SSL_CERT_DIR", value, folder + ": " + reasonFromErrno())};
    }
    // The || stops scanning later folders once one holds entries; those folders are still checked
    // for kind and access.
    anyEntry = anyEntry || holdsHashedEntries(folder);
    out.value.push_back(folder);
  }
  // Also reached when the value is only colons, since no folder was kept.
  if (!anyEntry) {
    return {{},
            unusable("SSL_CERT_DIR", value,
                     "no hashed certificate entries (make them with openssl rehash)")};
  }
  return out;
}

}  // namespace

base::Result<Sources> chooseSources(const char* certFile, const char* certDir,
                                    const std::string& root) {
  const bool fileSet = certFile != nullptr && *certFile != '\0';
  const bool dirSet = certDir != nullptr && *certDir != '\0';
  // Either variable set alone is the whole trust: setting only SSL_CERT_DIR gives no bundle and no
  // platform search.
  if (!fileSet && !dirSet) return platformSources(root);
  base::Result<Sources> out;
  if (fileSet) {
    // The bundle is checked first, so when both variables are bad only SSL_CERT_FILE's error is
    // returned.
    if (base::MaybeError err = checkBundle(certFile)) return {{}, std::move(*err)};
    out.value.bundle = certFile;
    out.value.bundleNamed = named("SSL_CERT_FILE", certFile);
  }
  if (dirSet) {
    base::Result<std::vector<std::string>> folders = checkFolders(certDir);
    if (!folders.ok()) return {{}, std::move(*folders.error)};
    out.value.folders = std::move(folders.value);
  }
  return out;
}

ProcessTrust::ProcessTrust(base::Result<Sources> sources) : sources_(std::move(sources)) {}

ProcessTrust::ProcessTrust(std::function<base::Result<Sources>()> choose)
    : choose_(std::move(choose)) {}

ProcessTrust::~ProcessTrust() = default;

std::shared_ptr<ProcessTrust> ProcessTrust::fromEnvironment() {
  return std::make_shared<ProcessTrust>(std::function<base::Result<Sources>()>(
      [] { return chooseSources(std::getenv("SSL_CERT_FILE"), std::getenv("SSL_CERT_DIR"), ""); }));
}

const base::Result<Sources>& ProcessTrust::chosen() {
  // The chooser runs at most once; a failed choice is cached with its error and never retried.
  if (!sources_) sources_.emplace(choose_());
  return *sources_;
}

const base::Error* ProcessTrust::problem() {
  const base::Result<Sources>& s = chosen();
  return s.error ? &*s.error : nullptr;
}

const Sources& ProcessTrust::sources() { return chosen().value; }

std::chrono::steady_clock::duration ProcessTrust::loadingTime() const noexcept {
  // Zero until a bundle has been indexed.
  return index_ ? index_->decodingTime() : std::chrono::steady_clock::duration{};
}

void ProcessTrust::indexBundle() {
  // Marked before reading, so a failed read or decode is attempted only once; indexError_ then
  // answers every later attach.
  if (indexed_) return;
  indexed_ = true;
  const Sources& s = sources();
  base::Result<std::string> text = readRegularFile(s.bundle);
  base::Result<std::shared_ptr<BundleIndex>> index =
      text.ok() ? BundleIndex::fromText(text.value)
                : base::Result<std::shared_ptr<BundleIndex>>{{}, std::move(text.error)};
  if (index.ok()) {
    index_ = std::move(index.value);
  } else {
    indexError_ = base::Error::wrap("error setting certificate file " + s.bundleNamed + ": ",
                                    std::move(*index.error));
  }
}

bool canAttach() noexcept {
#if TOLLCALLER_HAVE_OPENSSL
  return true;
#else
  return false;
#endif
}

base::MaybeError ProcessTrust::attach(void* sslContext) {
  // The choice's error, if any, is returned on every attach.
  if (const base::Error* err = problem()) return *err;
  if (base::MaybeError err = applyTlsPolicy(sslContext)) return err;
  const Sources& s = sources();
  // Folders-only sources skip reading entirely and attach with a null index.
  if (!s.bundle.empty()) {
    indexBundle();
    if (indexError_) return indexError_;
  }
  // Platform sources go to the platform's attach, which receives the same index; otherwise the
  // override's bundle and folders are attached.
  if (s.platform) return platformAttach(sslContext, s, index_.get());
  return attachToStore(sslContext, index_.get(), s.folders);
}

}  // namespace tollcaller::trust
