// The TLS policy of a context. The shared build keeps the system's (its OpenSSL reads the
// system configuration as it starts); the static release binary reads none, so it applies
// Debian's default explicitly: TLS 1.2 or later and security level 2 (keys of at least 2048
// bits for RSA and finite-field groups, 224 for elliptic curves, no SHA-1 signatures).
#pragma once

#include "base/error.h"

namespace tollcaller::trust {

// Applies the explicit policy where this build carries one (an OpenSSL SSL_CTX).
base::MaybeError applyTlsPolicy(void* sslContext);

// Whether this build carries an explicit policy.
bool hasExplicitTlsPolicy() noexcept;

}  // namespace tollcaller::trust
