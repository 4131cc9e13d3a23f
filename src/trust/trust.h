// The certificate trust of the process, and how it reaches an OpenSSL context.
//
// Order: SSL_CERT_FILE (a PEM bundle) and SSL_CERT_DIR (hashed folders, ':'-separated), when
// either is set and not empty, are the whole trust; one that cannot be used is an error that
// names the variable and its value, never a reason to fall back to the system. Otherwise the
// platform's search decides (platform_search.h).
//
// A bundle reaches the context through an index (bundle_index.h) that decodes a certificate
// only when verification asks for its subject; hashed folders through a lookup that opens
// regular files only (folder_lookup.h). Both give the verdict OpenSSL's own loading of the
// same file and folders would give.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace tollcaller::trust {

class BundleIndex;

// Where trust comes from, before anything is read.
struct Sources {
  std::string bundle;                // a PEM bundle, or empty
  std::vector<std::string> folders;  // hashed folders, in the order they are consulted
  // How a message names the bundle: the variable and its value, or the system path.
  std::string bundleNamed;
  // The system's bundle beside its folders: consulted only for subjects the folders lack, and
  // read only the first time that happens.
  bool bundleAfterFolders = false;
};

// The choice for these variable values (null: unset), with `root` standing before every system
// path (empty for the real system). An error when an override is unusable or the system has no
// trust at all; every https request then fails with it.
base::Result<Sources> chooseSources(const char* certFile, const char* certDir,
                                    const std::string& root);

// The trust of one process: chosen once, the bundle read and indexed at the first attach (so
// before any handshake starts), then shared by every TLS context of the run.
class ProcessTrust {
 public:
  explicit ProcessTrust(base::Result<Sources> sources);
  ~ProcessTrust();
  ProcessTrust(const ProcessTrust&) = delete;
  ProcessTrust& operator=(const ProcessTrust&) = delete;

  // From SSL_CERT_FILE, SSL_CERT_DIR and the platform.
  static std::shared_ptr<ProcessTrust> fromEnvironment();

  // Why no TLS connection can be made, or null when trust was found.
  const base::Error* problem() const noexcept {
    return sources_.error ? &*sources_.error : nullptr;
  }
  const Sources& sources() const noexcept { return sources_.value; }

  // Gives an OpenSSL SSL_CTX's store this trust, replacing nothing already there. Reading and
  // indexing the bundle happens here, the first time (for a bundle after folders: at the first
  // subject the folders lack, during verification).
  base::MaybeError attach(void* sslContext);

  // Time spent so far reading and indexing a bundle during verification, which the handshake
  // limit must not count.
  std::chrono::steady_clock::duration loadingTime() const noexcept { return loadingTime_; }

  // Reached from the lookup that reads the bundle after the folders.
  int findInDeferredBundle(void* store, const void* name, void* result) noexcept;

 private:
  void indexBundle();
  std::chrono::steady_clock::duration loadingTime_{};
  base::Result<Sources> sources_;
  std::shared_ptr<BundleIndex> index_;
  base::MaybeError indexError_;
  bool indexed_ = false;
};

// Whether this build can attach trust to a context (it was built with OpenSSL).
bool canAttach() noexcept;

}  // namespace tollcaller::trust
