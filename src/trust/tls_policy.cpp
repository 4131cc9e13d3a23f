/*
 * Reports and applies the build's explicit TLS policy, which is fixed at compile time; where the
 * build has none, applying it does nothing and succeeds.
 */
#include "trust/tls_policy.h"

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/ssl.h>
#endif

namespace tollcaller::trust {

bool hasExplicitTlsPolicy() noexcept {
#if TOLLCALLER_EXPLICIT_TLS_POLICY
  return true;
#else
  return false;
#endif
}

base::MaybeError applyTlsPolicy(void* sslContext) {
#if TOLLCALLER_HAVE_OPENSSL && TOLLCALLER_EXPLICIT_TLS_POLICY
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  // A failure here returns before the security level is touched.
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
    return base::Error("cannot set the lowest TLS version to 1.2");
  }
  // Raise only: a stricter level set elsewhere stays.
  if (SSL_CTX_get_security_level(ctx) < 2) SSL_CTX_set_security_level(ctx, 2);
#else
  (void)sslContext;
#endif
  return std::nullopt;
}

}  // namespace tollcaller::trust
