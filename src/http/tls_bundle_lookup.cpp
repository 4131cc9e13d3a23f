#include "http/tls_bundle_lookup.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#endif

#include "text/base64.h"

namespace tollcaller::http {

struct BundleLookup::Entry {
  size_t begin = 0;  // the PEM block, "-----BEGIN" to the end of its "-----END ...-----" line
  size_t end = 0;
  std::string subject;  // DER of the subject name, as it stands in the certificate
#if TOLLCALLER_HAVE_OPENSSL
  X509_NAME* name = nullptr;  // decoded at the first lookup
  bool nameRead = false;
  X509* cert = nullptr;  // decoded when its subject is asked for
  bool certRead = false;
#endif
};

namespace {

constexpr std::string_view pemBegin = "-----BEGIN ";
constexpr std::string_view dashes = "-----";

// The base64 body of a PEM block, whitespace allowed between characters. False for anything
// else, PEM headers included.
bool decodeBase64(std::string_view text, std::string& out) {
  std::string packed;
  packed.reserve(text.size());
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') packed += c;
  }
  std::optional<std::string> bytes = text::base64Decode(packed);
  if (!bytes || bytes->empty()) return false;
  out = std::move(*bytes);
  return true;
}

// One DER element at `pos`: its tag, and where its contents and the element end.
struct Tlv {
  unsigned char tag = 0;
  size_t start = 0;     // first byte of the element
  size_t contents = 0;  // first byte of the contents
  size_t end = 0;       // one past the last byte
};

bool readTlv(std::string_view der, size_t pos, size_t limit, Tlv& tlv) {
  if (pos + 2 > limit) return false;
  tlv.start = pos;
  tlv.tag = static_cast<unsigned char>(der[pos++]);
  if ((tlv.tag & 0x1f) == 0x1f) return false;  // long-form tags never occur here
  size_t len = static_cast<unsigned char>(der[pos++]);
  if (len & 0x80) {
    const size_t n = len & 0x7f;
    if (n == 0 || n > 4 || pos + n > limit) return false;
    len = 0;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | static_cast<unsigned char>(der[pos++]);
  }
  if (len > limit - pos) return false;
  tlv.contents = pos;
  tlv.end = pos + len;
  return true;
}

// The subject name of a DER certificate: Certificate ::= SEQUENCE { tbsCertificate SEQUENCE {
// [0] version OPTIONAL, serialNumber, signature, issuer, validity, subject, ... }, ... }.
bool subjectOf(std::string_view der, std::string& subject) {
  Tlv cert, tbs, field;
  if (!readTlv(der, 0, der.size(), cert) || cert.tag != 0x30) return false;
  if (!readTlv(der, cert.contents, cert.end, tbs) || tbs.tag != 0x30) return false;
  size_t pos = tbs.contents;
  if (!readTlv(der, pos, tbs.end, field)) return false;
  if (field.tag == 0xa0) {
    pos = field.end;
    if (!readTlv(der, pos, tbs.end, field)) return false;
  }
  const unsigned char expected[] = {0x02, 0x30, 0x30, 0x30, 0x30};  // serial ... subject
  for (size_t i = 0; i < sizeof(expected); ++i) {
    if (i > 0) {
      pos = field.end;
      if (!readTlv(der, pos, tbs.end, field)) return false;
    }
    if (field.tag != expected[i]) return false;
  }
  subject.assign(der.substr(field.start, field.end - field.start));
  return true;
}

bool isCertificateLabel(std::string_view label) {
  return label == "CERTIFICATE" || label == "TRUSTED CERTIFICATE" || label == "X509 CERTIFICATE";
}

bool readWholeFile(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char chunk[65536];
  size_t n = 0;
  bool ok = true;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) out.append(chunk, n);
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

#if TOLLCALLER_HAVE_OPENSSL

#if OPENSSL_VERSION_NUMBER >= 0x30000000L
using LookupName = const X509_NAME*;
#else
using LookupName = X509_NAME*;
#endif

int lookupBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, LookupName name,
                    X509_OBJECT* result) {
  if (type != X509_LU_X509) return 0;
  auto* bundle = static_cast<BundleLookup*>(X509_LOOKUP_get_method_data(lookup));
  if (bundle == nullptr) return 0;
  return bundle->findIssuers(X509_LOOKUP_get_store(lookup), name, result);
}

// One method for the process; a store that has it already keeps its lookup.
X509_LOOKUP_METHOD* lookupMethod() {
  static X509_LOOKUP_METHOD* method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("tollcaller bundle");
    if (m != nullptr) X509_LOOKUP_meth_set_get_by_subject(m, lookupBySubject);
    return m;
  }();
  return method;
}

bool loadWhole(X509_STORE* store, const std::string& path) {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  return X509_STORE_load_file(store, path.c_str()) == 1;
#else
  return X509_STORE_load_locations(store, path.c_str(), nullptr) == 1;
#endif
}

#endif  // TOLLCALLER_HAVE_OPENSSL

}  // namespace

BundleLookup::BundleLookup(std::string path) : path_(std::move(path)) {}

BundleLookup::~BundleLookup() {
#if TOLLCALLER_HAVE_OPENSSL
  for (auto& e : entries_) {
    X509_NAME_free(e->name);
    X509_free(e->cert);
  }
#endif
}

bool BundleLookup::available() noexcept {
#if TOLLCALLER_HAVE_OPENSSL
  return true;
#else
  return false;
#endif
}

size_t BundleLookup::decodedCount() const noexcept {
  size_t n = 0;
#if TOLLCALLER_HAVE_OPENSSL
  for (const auto& e : entries_) n += e->cert != nullptr ? 1U : 0U;
#endif
  return n;
}

bool BundleLookup::index() noexcept {
  if (indexed_) return complete_;
  indexed_ = true;
  complete_ = false;
  try {
    if (!readWholeFile(path_, text_)) return false;
    const std::string_view text = text_;
    std::string der;
    size_t pos = 0;
    while ((pos = text.find(pemBegin, pos)) != std::string_view::npos) {
      const size_t labelStart = pos + pemBegin.size();
      const size_t labelEnd = text.find(dashes, labelStart);
      if (labelEnd == std::string_view::npos) return false;
      const std::string_view label = text.substr(labelStart, labelEnd - labelStart);
      const std::string endLine = "-----END " + std::string(label) + "-----";
      const size_t bodyStart = labelEnd + dashes.size();
      const size_t endAt = text.find(endLine, bodyStart);
      if (endAt == std::string_view::npos) return false;
      const size_t blockEnd = endAt + endLine.size();
      if (isCertificateLabel(label)) {
        auto entry = std::make_unique<Entry>();
        if (!decodeBase64(text.substr(bodyStart, endAt - bodyStart), der) ||
            !subjectOf(der, entry->subject)) {
          entries_.clear();
          return false;
        }
        entry->begin = pos;
        entry->end = blockEnd;
        entries_.push_back(std::move(entry));
      } else if (label == "X509 CRL") {
        // Revocation lists change the verdict for other certificates; only the whole file
        // keeps that.
        entries_.clear();
        return false;
      }
      pos = blockEnd;
    }
  } catch (...) {  // out of memory: the whole file is the safe answer
    entries_.clear();
    return false;
  }
  complete_ = !entries_.empty();
  return complete_;
}

bool BundleLookup::attach(void* sslContext) noexcept {
#if TOLLCALLER_HAVE_OPENSSL
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (store == nullptr) return false;
  if (!index()) {
    ERR_set_mark();
    const bool ok = loadWhole(store, path_);
    ERR_pop_to_mark();
    return ok;
  }
  X509_LOOKUP_METHOD* method = lookupMethod();
  if (method == nullptr) return false;
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store, method);
  if (lookup == nullptr) return false;
  X509_LOOKUP_set_method_data(lookup, this);
  return true;
#else
  (void)sslContext;
  return false;
#endif
}

int BundleLookup::findIssuers(void* storePtr, const void* namePtr, void* resultPtr) noexcept {
#if TOLLCALLER_HAVE_OPENSSL
  auto* store = static_cast<X509_STORE*>(storePtr);
  const auto* name = static_cast<const X509_NAME*>(namePtr);
  auto* result = static_cast<X509_OBJECT*>(resultPtr);
  // Decoding failures here must not reach the error queue libcurl reads after a handshake.
  ERR_set_mark();
  X509* first = nullptr;
  for (auto& e : entries_) {
    if (!e->nameRead) {
      e->nameRead = true;
      const auto* p = reinterpret_cast<const unsigned char*>(e->subject.data());
      e->name = d2i_X509_NAME(nullptr, &p, static_cast<long>(e->subject.size()));
    }
    if (e->name == nullptr || X509_NAME_cmp(name, e->name) != 0) continue;
    if (!e->certRead) {
      e->certRead = true;
      BIO* bio = BIO_new_mem_buf(text_.data() + e->begin, static_cast<int>(e->end - e->begin));
      if (bio != nullptr) {
        e->cert = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
      }
    }
    if (e->cert == nullptr) continue;
    // The store keeps its own reference; one already there is left as it is.
    X509_STORE_add_cert(store, e->cert);
    if (first == nullptr) first = e->cert;
  }
  ERR_pop_to_mark();
  if (first == nullptr) return 0;
  // The caller takes its own reference from what is returned, as from a lookup that returns
  // an object held by the store: hand it over without one of ours.
  if (X509_OBJECT_set1_X509(result, first) != 1) return 0;
  X509_free(first);
  return 1;
#else
  (void)storePtr;
  (void)namePtr;
  (void)resultPtr;
  return 0;
#endif
}

}  // namespace tollcaller::http
