// Where certificate trust comes from: the system store that libcurl's TLS layer was built to
// use, unless the usual overrides SSL_CERT_FILE (a bundle) or SSL_CERT_DIR (hashed directories,
// ':'-separated) name another. Verification itself is always on; nothing here can turn it off.
#pragma once

#include <string>

namespace tollcaller::http {

struct TrustStore {
  std::string caFile;  // empty: the built-in default
  std::string caDir;   // empty: the built-in default

  static TrustStore fromProcess();
};

}  // namespace tollcaller::http
