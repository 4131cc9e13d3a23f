/*
 * Attaches a bundle index and hashed folders to an OpenSSL context's certificate store, bundle
 * first; without OpenSSL it always returns an error.
 */
#include "trust/store_attach.h"

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/ssl.h>
#endif

#include "trust/bundle_index.h"
#include "trust/folder_lookup.h"

namespace tollcaller::trust {

base::MaybeError attachToStore(void* sslContext, BundleIndex* bundle,
                               const std::vector<std::string>& folders) {
#if TOLLCALLER_HAVE_OPENSSL
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  X509_STORE* store = ctx != nullptr ? SSL_CTX_get_cert_store(ctx) : nullptr;
  if (store == nullptr) return base::Error("no certificate store in the TLS context");
  if (bundle != nullptr) {
    // A bundle failure returns before any folder is added, and attachFolders gets the bundle so
    // folders answer only for subjects it lacks.
    if (base::MaybeError err = bundle->attachTo(store)) return err;
  }
  return attachFolders(store, folders, bundle);
#else
  (void)sslContext;
  (void)bundle;
  (void)folders;
  return base::Error("this build cannot attach trust to a TLS context");
#endif
}

}  // namespace tollcaller::trust
