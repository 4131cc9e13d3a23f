// The TLS library reads a configuration file named by OPENSSL_CONF as it starts, and opening a
// FIFO there would block the run before any deadline applies. Checked before the library starts:
// a set value must name a regular file, else the run's requests fail with this error.
#pragma once

#include "base/error.h"

namespace tollcaller::trust {

base::MaybeError checkTlsConfigEnvironment();

}  // namespace tollcaller::trust
