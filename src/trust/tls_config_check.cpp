/*
 * Checks OPENSSL_CONF before the TLS library starts: unset, empty, a regular file or a missing
 * path passes, and a directory or any other kind of path is an error naming the value.
 */
#include "trust/tls_config_check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/quote.h"
#include "trust/regular_file.h"

namespace tollcaller::trust {

base::MaybeError checkTlsConfigEnvironment() {
  const char* conf = std::getenv("OPENSSL_CONF");
  if (conf == nullptr || *conf == '\0') return std::nullopt;
  const std::string prefix = std::string("cannot use OPENSSL_CONF=") + text::quote(conf) + ": ";
  switch (kindOf(conf)) {
    case PathKind::regularFile:
      return std::nullopt;
    case PathKind::missing:
      // OpenSSL itself carries on without a missing file; nothing can block on it.
      return std::nullopt;
    case PathKind::directory:
      return base::Error(prefix + "is a directory");
    case PathKind::other:
      // Any other kind, such as a FIFO or a device, falls through to the error below.
      break;
  }
  return base::Error(prefix + "not a regular file");
}

}  // namespace tollcaller::trust
