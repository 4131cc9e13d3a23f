// The certificate trust of the process, and how it reaches an OpenSSL context.
//
// Order: SSL_CERT_FILE (a PEM bundle) and SSL_CERT_DIR (hashed folders, ':'-separated), when
// either is set and not empty, are the whole trust; one that cannot be used is an error that
// names the variable and its value, never a reason to fall back to the system. Otherwise the
// platform's search decides (platform_search.h).
//
// Nothing is looked at before the first TLS connection needs it, so a run without one opens no
// trust file. A bundle is the store's first source and folders answer only for the subjects it
// lacks (store_attach.h); the bundle reaches the context through an index (bundle_index.h)
// that decodes a certificate only when verification asks for its subject, read and indexed as
// the first context is set up, before its handshake starts. Together they give the verdict
// OpenSSL's own loading of the same file and folders would give.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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
  // Chosen by the platform's search, whose part attaches it (platform_search.h).
  bool platform = false;
};

// The choice for these variable values (null: unset), with `root` standing before every system
// path (empty for the real system). An error when an override is unusable or the system has no
// trust at all; every https request then fails with it.
base::Result<Sources> chooseSources(const char* certFile, const char* certDir,
                                    const std::string& root);

// The trust of one process: chosen at the first question, the bundle read and indexed at the
// first attach (so before any handshake starts), then shared by every TLS context of the run.
class ProcessTrust {
 public:
  explicit ProcessTrust(base::Result<Sources> sources);
  // Sources chosen by `choose`, called at the first question asked of them.
  explicit ProcessTrust(std::function<base::Result<Sources>()> choose);
  ~ProcessTrust();
  ProcessTrust(const ProcessTrust&) = delete;
  ProcessTrust& operator=(const ProcessTrust&) = delete;

  // From SSL_CERT_FILE, SSL_CERT_DIR and the platform, looked at when first needed.
  static std::shared_ptr<ProcessTrust> fromEnvironment();

  // Why no TLS connection can be made, or null when trust was found.
  const base::Error* problem();
  const Sources& sources();

  // Gives an OpenSSL SSL_CTX's store this trust, replacing nothing already there. Reading and
  // indexing the bundle happens here, the first time; an unusable bundle is an error here
  // every time.
  base::MaybeError attach(void* sslContext);

  // Time spent so far decoding certificates during verification, which the handshake limit
  // must not count.
  std::chrono::steady_clock::duration loadingTime() const noexcept;

 private:
  const base::Result<Sources>& chosen();
  void indexBundle();
  std::function<base::Result<Sources>()> choose_;
  std::optional<base::Result<Sources>> sources_;
  std::shared_ptr<BundleIndex> index_;
  base::MaybeError indexError_;
  bool indexed_ = false;
};

// Whether this build can attach trust to a context (it was built with OpenSSL).
bool canAttach() noexcept;

}  // namespace tollcaller::trust
