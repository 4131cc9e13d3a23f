/*
 * Gives an OpenSSL X509_STORE a lookup that answers certificate queries by subject through a
 * ProcessTrust's findInDeferredBundle. One lookup method is built per process and shared. Each
 * attach adds a fresh lookup to the store, carrying the ProcessTrust pointer as its method data.
 * Without OpenSSL, attaching always fails.
 */
#include "trust/deferred_bundle.h"

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "trust/openssl_compat.h"
#endif

#include "trust/trust.h"

namespace tollcaller::trust {

#if TOLLCALLER_HAVE_OPENSSL
namespace {

int lookupDeferred(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, LookupName name,
                   X509_OBJECT* result) {
  // Only certificate queries are answered; CRL and other queries return 0, so the store gets
  // nothing from this lookup for them.
  if (type != X509_LU_X509) return 0;
  auto* trust = static_cast<ProcessTrust*>(X509_LOOKUP_get_method_data(lookup));
  if (trust == nullptr) return 0;
  return trust->findInDeferredBundle(X509_LOOKUP_get_store(lookup), name, result);
}

X509_LOOKUP_METHOD* deferredMethod() {
  // The static is initialised once, thread-safely; if creating the method fails, it stays null and
  // every later attach reports the lookup error.
  static X509_LOOKUP_METHOD* method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("tollcaller bundle after folders");
    if (m != nullptr) X509_LOOKUP_meth_set_get_by_subject(m, lookupDeferred);
    return m;
  }();
  return method;
}

}  // namespace

base::MaybeError attachDeferredBundle(void* storePtr, ProcessTrust* trust) {
  auto* store = static_cast<X509_STORE*>(storePtr);
  X509_LOOKUP_METHOD* method = deferredMethod();
  X509_LOOKUP* lookup =
      method != nullptr && store != nullptr ? X509_STORE_add_lookup(store, method) : nullptr;
  if (lookup == nullptr) return base::Error("cannot add a lookup to the store");
  // The pointer is not owned: the method sets no free callback, so the ProcessTrust must outlive
  // the store.
  X509_LOOKUP_set_method_data(lookup, trust);
  return std::nullopt;
}

#else

base::MaybeError attachDeferredBundle(void*, ProcessTrust*) {
  return base::Error("this build cannot read certificate bundles");
}

#endif

}  // namespace tollcaller::trust
