// The trust the transport hands to libcurl. Where libcurl verifies with OpenSSL the trust
// library decides it (trust/trust.h) and attaches it to each new TLS context through the setup
// hook, libcurl's own locations left empty so that nothing adds to it; verification itself is
// always on, nothing here can turn it off. Another TLS layer keeps its own defaults and gets
// only the overrides, as given.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "trust/trust.h"

namespace tollcaller::http {

struct TrustStore {
  std::string caFile;  // another TLS layer: SSL_CERT_FILE for libcurl to load; empty: none
  std::string caDir;   // another TLS layer: SSL_CERT_DIR; empty: none
  // The process's trust, where libcurl runs on OpenSSL; null otherwise.
  std::shared_ptr<trust::ProcessTrust> process;
  // True where the trust library decides: libcurl's locations are then left empty.
  bool chosenHere = false;

  // Why no TLS connection can be made (an unusable override, no trust at all), or null.
  const base::Error* problem() const noexcept { return process ? process->problem() : nullptr; }
  // Time spent reading trust during handshakes so far (the handshake limit leaves it out).
  std::chrono::steady_clock::duration loadingTime() const noexcept {
    return process ? process->loadingTime() : std::chrono::steady_clock::duration{};
  }

  static TrustStore fromProcess();
};

// Called from the TLS setup hook with libcurl's SSL_CTX, before the handshake starts.
base::MaybeError attachTrust(void* sslContext, const TrustStore* trust) noexcept;

}  // namespace tollcaller::http
