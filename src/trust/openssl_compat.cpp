/*
 * Bodies of two OpenSSL helpers, compiled only when the build has OpenSSL: a file BIO over bytes
 * already in memory, and a subject-name hash for both 1.1 and 3.0.
 */
#include "trust/openssl_compat.h"

#include <string>

namespace tollcaller::trust {

#if TOLLCALLER_HAVE_OPENSSL

BIO* fileBioOver(const std::string& text) {
  if (text.empty()) return nullptr;
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (f == nullptr) return nullptr;
  BIO* bio = BIO_new_fp(f, BIO_CLOSE);
  // With BIO_CLOSE the BIO owns f, so f is closed here only when no BIO took it.
  if (bio == nullptr) std::fclose(f);
  return bio;
}

unsigned long subjectHash(LookupName name) {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  int ok = 0;
  const unsigned long h = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
  // Gives 0 when the 3.0 call reports failure.
  return ok ? h : 0;
#else
  return X509_NAME_hash(name);
#endif
}

#endif

}  // namespace tollcaller::trust
