#include "trust/bundle_index.h"

#include <cstring>
#include <string>
#include <utility>

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
#include <openssl/provider.h>
#endif
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "trust/openssl_compat.h"
#endif

namespace tollcaller::trust {

#if TOLLCALLER_HAVE_OPENSSL

struct BundleIndex::Entry {
  std::string der;          // the block's bytes as the PEM reader decoded them
  bool withAux = false;     // "TRUSTED CERTIFICATE": the trust settings after the certificate count
  X509* checked = nullptr;  // decoded without key support, to check it decodes at all
  const X509_NAME* subject = nullptr;  // the subject name, inside `checked`
  X509* cert = nullptr;                // decoded when its subject is first asked for
  bool certRead = false;
};

// A bundle as whole loading reads it: every certificate and revocation list in it.
struct BundleIndex::Whole {
  STACK_OF(X509_INFO) * infos = nullptr;
  ~Whole() { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
};

namespace {

// OpenSSL's reason for the last error of the queue, for a message.
std::string lastOpenSslReason() {
  const unsigned long e = ERR_peek_last_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof(buf));
  return buf;
}

// Decodes a block as whole loading decodes it. The library context may be one without
// providers: decoding the public key is opportunistic in OpenSSL 3 (a failure there never fails
// the certificate) and is the slow part, so a context that cannot decode keys answers the same
// yes or no much faster.
X509* decode(const BundleIndex::Entry& e, void* libraryContext) {
  const auto* p = reinterpret_cast<const unsigned char*>(e.der.data());
  const long len = static_cast<long>(e.der.size());
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  X509* x = X509_new_ex(static_cast<OSSL_LIB_CTX*>(libraryContext), nullptr);
  if (x == nullptr) return nullptr;
  X509* got = e.withAux ? d2i_X509_AUX(&x, &p, len) : d2i_X509(&x, &p, len);
  if (got == nullptr) X509_free(x);  // d2i frees nothing it was given
  return got;
#else
  (void)libraryContext;
  return e.withAux ? d2i_X509_AUX(nullptr, &p, len) : d2i_X509(nullptr, &p, len);
#endif
}

// The context for the yes-or-no check: one without providers where there are contexts.
void* checkingContext() {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  // The null provider keeps OpenSSL from loading the default one into it at the first fetch.
  static OSSL_LIB_CTX* bare = [] {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    if (ctx != nullptr && OSSL_PROVIDER_load(ctx, "null") == nullptr) {
      OSSL_LIB_CTX_free(ctx);
      return static_cast<OSSL_LIB_CTX*>(nullptr);
    }
    return ctx;
  }();
  return bare;
#else
  return nullptr;
#endif
}

int lookupBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, LookupName name,
                    X509_OBJECT* result) {
  if (type != X509_LU_X509) return 0;
  auto* bundle = static_cast<BundleIndex*>(X509_LOOKUP_get_method_data(lookup));
  if (bundle == nullptr) return 0;
  return bundle->findIssuers(X509_LOOKUP_get_store(lookup), name, result);
}

X509_LOOKUP_METHOD* lookupMethod() {
  static X509_LOOKUP_METHOD* method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("tollcaller bundle");
    if (m != nullptr) X509_LOOKUP_meth_set_get_by_subject(m, lookupBySubject);
    return m;
  }();
  return method;
}

bool isPlainCertificate(const char* name) {
  return std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0;
}

// Reads the bundle whole, as loading it from its path does; null when that loading refuses it.
base::Result<std::unique_ptr<BundleIndex::Whole>> readWhole(const std::string& text) {
  BIO* bio = fileBioOver(text);
  if (bio == nullptr) return {{}, base::Error("no certificate found")};
  auto whole = std::make_unique<BundleIndex::Whole>();
  // "" as the passphrase, as whole loading passes it: an encrypted block fails, never prompts.
  whole->infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, const_cast<char*>(""));
  BIO_free(bio);
  if (whole->infos == nullptr) return {{}, base::Error(lastOpenSslReason())};
  int count = 0;
  for (int i = 0; i < sk_X509_INFO_num(whole->infos); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(whole->infos, i);
    if (info->x509 != nullptr) ++count;
    if (info->crl != nullptr) ++count;
  }
  if (count == 0) return {{}, base::Error("no certificate or revocation list found")};
  return {std::move(whole), std::nullopt};
}

}  // namespace

BundleIndex::~BundleIndex() {
  for (auto& e : entries_) {
    X509_free(e->checked);
    X509_free(e->cert);
  }
}

base::Result<std::shared_ptr<BundleIndex>> BundleIndex::fromText(const std::string& text) {
  std::shared_ptr<BundleIndex> index(new BundleIndex());
  ERR_set_mark();
  bool modelled = true;
  base::MaybeError refused;
  BIO* bio = fileBioOver(text);
  if (bio == nullptr) refused = base::Error("no certificate found");
  while (bio != nullptr && modelled && !refused) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    // The reader whole loading uses, so that the blocks found are the blocks it finds.
    if (!PEM_read_bio(bio, &name, &header, &data, &len)) {
      if (ERR_GET_REASON(ERR_peek_last_error()) != PEM_R_NO_START_LINE) {
        refused = base::Error(lastOpenSslReason());
      }
      break;
    }
    const bool plain = isPlainCertificate(name);
    const bool trusted = std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0;
    if ((plain || trusted) && header[0] == '\0') {
      auto entry = std::make_unique<Entry>();
      entry->der.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
      entry->withAux = trusted;
      // The checked certificate is kept for its subject name (copying the name costs more).
      entry->checked = decode(*entry, checkingContext());
      if (entry->checked != nullptr) entry->subject = X509_get_subject_name(entry->checked);
      if (entry->subject == nullptr) {
        refused = base::Error(lastOpenSslReason());
      } else {
        index->entries_.push_back(std::move(entry));
      }
    } else {
      modelled = false;
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  BIO_free(bio);
  if (!refused && modelled && index->entries_.empty())
    refused = base::Error("no certificate found");
  ERR_pop_to_mark();
  if (refused) return {{}, std::move(*refused)};
  if (modelled) return {std::move(index), std::nullopt};

  ERR_set_mark();
  base::Result<std::unique_ptr<Whole>> whole = readWhole(text);
  ERR_pop_to_mark();
  if (!whole.ok()) return {{}, std::move(*whole.error)};
  for (auto& e : index->entries_) X509_free(e->checked);
  index->entries_.clear();
  index->whole_ = std::move(whole.value);
  return {std::move(index), std::nullopt};
}

size_t BundleIndex::decodedCount() const noexcept {
  size_t n = 0;
  for (const auto& e : entries_) n += e->cert != nullptr ? 1U : 0U;
  return n;
}

base::MaybeError BundleIndex::attachTo(void* storePtr) {
  auto* store = static_cast<X509_STORE*>(storePtr);
  if (store == nullptr) return base::Error("no certificate store");
  if (whole_) {
    for (int i = 0; i < sk_X509_INFO_num(whole_->infos); ++i) {
      const X509_INFO* info = sk_X509_INFO_value(whole_->infos, i);
      if (info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) != 1) {
        return base::Error("cannot add a certificate to the store");
      }
      if (info->crl != nullptr && X509_STORE_add_crl(store, info->crl) != 1) {
        return base::Error("cannot add a revocation list to the store");
      }
    }
    ERR_clear_error();
    return std::nullopt;
  }
  X509_LOOKUP_METHOD* method = lookupMethod();
  X509_LOOKUP* lookup = method != nullptr ? X509_STORE_add_lookup(store, method) : nullptr;
  if (lookup == nullptr) return base::Error("cannot add a lookup to the store");
  X509_LOOKUP_set_method_data(lookup, this);
  return std::nullopt;
}

int BundleIndex::findIssuers(void* storePtr, const void* namePtr, void* resultPtr) noexcept {
  auto* store = static_cast<X509_STORE*>(storePtr);
  const auto* name = static_cast<const X509_NAME*>(namePtr);
  auto* result = static_cast<X509_OBJECT*>(resultPtr);
  // Nothing decoded here may leave errors for the TLS layer to read after the handshake.
  ERR_set_mark();
  X509* first = nullptr;
  if (whole_) {
    // Consulted from a lookup (a bundle read after folders): the whole content goes to the
    // store, and the answer is what the store then holds for the name.
    if (!attachTo(store)) {
      X509_STORE_lock(store);
      X509_OBJECT* hit = X509_OBJECT_retrieve_by_subject(
          X509_STORE_get0_objects(store), X509_LU_X509, const_cast<X509_NAME*>(name));
      if (hit != nullptr) first = X509_OBJECT_get0_X509(hit);
      X509_STORE_unlock(store);
    }
  }
  // In file order: of two copies of one certificate the store keeps the first, as it does
  // when the file is loaded whole, with that copy's trust settings.
  for (auto& e : entries_) {
    if (X509_NAME_cmp(name, e->subject) != 0) continue;
    if (!e->certRead) {
      e->certRead = true;
      e->cert = decode(*e, nullptr);
    }
    if (e->cert == nullptr) continue;
    X509_STORE_add_cert(store, e->cert);
    if (first == nullptr) first = e->cert;
  }
  ERR_pop_to_mark();
  if (first == nullptr) return 0;
  // The caller takes its own reference from the result, as from an object the store holds:
  // hand the certificate over without one.
  if (X509_OBJECT_set1_X509(result, first) != 1) return 0;
  X509_free(first);
  return 1;
}

#else  // without OpenSSL there is nothing to attach to

struct BundleIndex::Entry {};
struct BundleIndex::Whole {};

BundleIndex::~BundleIndex() = default;

base::Result<std::shared_ptr<BundleIndex>> BundleIndex::fromText(const std::string&) {
  return {{}, base::Error("this build cannot read certificate bundles")};
}

size_t BundleIndex::decodedCount() const noexcept { return 0; }

base::MaybeError BundleIndex::attachTo(void*) {
  return base::Error("this build cannot read certificate bundles");
}

int BundleIndex::findIssuers(void*, const void*, void*) noexcept { return 0; }

#endif

}  // namespace tollcaller::trust
