#include "trust/bundle_index.h"

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "trust/openssl_compat.h"
#endif

namespace tollcaller::trust {

#if TOLLCALLER_HAVE_OPENSSL

struct BundleIndex::Entry {
  std::string der;               // the block's bytes as the PEM reader decoded them
  bool withAux = false;          // "TRUSTED CERTIFICATE": trust settings after the certificate
  std::string subjectDer;        // the subject name's bytes
  std::string key;               // nameKey of the subject
  X509_NAME* subject = nullptr;  // decoded when a name of its key is first asked for
  bool subjectRead = false;
  X509* cert = nullptr;  // decoded when its subject is first asked for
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

// Decodes a block as whole loading decodes it.
X509* decode(const BundleIndex::Entry& e) {
  const auto* p = reinterpret_cast<const unsigned char*>(e.der.data());
  const long len = static_cast<long>(e.der.size());
  return e.withAux ? d2i_X509_AUX(nullptr, &p, len) : d2i_X509(nullptr, &p, len);
}

// Steps over one DER element of [*p, end), which must be of this class and tag (a negative
// tag: any), and leaves *p after it; its content starts at `content`.
bool element(const unsigned char** p, const unsigned char* end, int wantClass, int wantTag,
             const unsigned char** content = nullptr, long* contentLen = nullptr) {
  if (*p >= end) return false;
  long len = 0;
  int tag = 0;
  int cls = 0;
  const unsigned char* q = *p;
  const int r = ASN1_get_object(&q, &len, &tag, &cls, end - *p);
  if ((r & 0x80) != 0 || (r & 0x01) != 0) return false;  // an error, or no definite length
  if (cls != wantClass || (wantTag >= 0 && tag != wantTag)) return false;
  if (content != nullptr) *content = q;
  if (contentLen != nullptr) *contentLen = len;
  *p = q + len;
  return true;
}

// The DER of a certificate's subject name, found by its frame alone: the costly part of
// decoding a certificate (its extensions, its key, its names' canonical forms) is left for the
// certificates a chain asks for. Empty where the frame does not lead to a name.
std::string subjectDerOf(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = p + der.size();
  const unsigned char* body = nullptr;
  long bodyLen = 0;
  if (!element(&p, end, V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE, &body, &bodyLen)) return {};
  const unsigned char* tbs = nullptr;
  long tbsLen = 0;
  p = body;
  if (!element(&p, body + bodyLen, V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE, &tbs, &tbsLen)) return {};
  p = tbs;
  end = tbs + tbsLen;
  const unsigned char* version = p;
  if (!element(&version, end, V_ASN1_CONTEXT_SPECIFIC, 0)) version = p;  // v1: no version
  p = version;
  if (!element(&p, end, V_ASN1_UNIVERSAL, V_ASN1_INTEGER) ||   // serial number
      !element(&p, end, V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE) ||  // signature algorithm
      !element(&p, end, V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE) ||  // issuer
      !element(&p, end, V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE)) {  // validity
    return {};
  }
  const unsigned char* subject = p;
  if (!element(&p, end, V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE)) return {};
  return std::string(reinterpret_cast<const char*>(subject), static_cast<size_t>(p - subject));
}

// Whether [p, end) is a run of DER elements whose lengths all hold, down through every
// constructed one: what decoding finds wrong with a block whose bytes were cut, doubled or
// shifted, found without building anything.
bool framesHold(const unsigned char* p, const unsigned char* end, int depth) {
  if (depth > 30) return false;  // far deeper than a certificate goes
  while (p < end) {
    // The headers of nearly every element (a one-byte tag, a length below 64 KB) read here;
    // ASN1_get_object reads the rest, as it reads them all when decoding.
    const long left = end - p;
    const unsigned char* q = p;
    long len = -1;
    if (left >= 2 && (p[0] & 0x1f) != 0x1f) {
      if (p[1] < 0x80) {
        len = p[1];
        q = p + 2;
      } else if (p[1] == 0x81 && left >= 3) {
        len = p[2];
        q = p + 3;
      } else if (p[1] == 0x82 && left >= 4) {
        len = (long{p[2]} << 8) | p[3];
        q = p + 4;
      }
    }
    bool constructed = (p[0] & V_ASN1_CONSTRUCTED) != 0;
    if (len < 0) {
      int tag = 0;
      int cls = 0;
      const int r = ASN1_get_object(&q, &len, &tag, &cls, left);
      if ((r & 0x81) != 0) return false;
      constructed = (r & V_ASN1_CONSTRUCTED) != 0;
    } else if (len > end - q) {
      return false;
    }
    if (constructed && !framesHold(q, q + len, depth + 1)) return false;
    p = q + len;
  }
  return true;
}

// The checks whole loading's decoding makes that the index makes too, before it takes a block:
// the certificate's frame (the first element; bytes after it are ignored, as decoding ignores
// them) and, for a trusted block, the trust settings after it.
bool decodesAsFramed(const std::string& der, bool withAux) {
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = start + der.size();
  const unsigned char* p = start;
  if (!element(&p, end, V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE)) return false;
  if (!framesHold(start, p, 0)) return false;
  if (!withAux || p == end) return true;
  X509_CERT_AUX* aux = d2i_X509_CERT_AUX(nullptr, &p, end - p);
  X509_CERT_AUX_free(aux);
  return aux != nullptr;
}

// A certificate block as the PEM reader decodes it.
struct Block {
  std::string der;
  bool trusted = false;  // "TRUSTED CERTIFICATE"
};

// The base64 alphabet, without the padding.
struct Base64Alphabet {
  bool in[256] = {};
  constexpr Base64Alphabet() {
    for (int c = 'A'; c <= 'Z'; ++c) in[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) in[c] = true;
    for (int c = '0'; c <= '9'; ++c) in[c] = true;
    in[static_cast<unsigned char>('+')] = true;
    in[static_cast<unsigned char>('/')] = true;
  }
};
constexpr Base64Alphabet base64Alphabet;

// Frames a bundle of the one shape the system's tools write, without OpenSSL's PEM reader:
// certificate blocks of a BEGIN line, base64 lines of 64 characters and a last one of at most
// 64 (a multiple of 4, "=" only as its padding), and the matching END line, with nothing between
// blocks but blank lines and short comment lines ("#"). For a text of that shape the reader's
// framing is plain: every BEGIN line starts a block, no line is long enough for it to split, no
// header or blank line is inside a block, and decoding the body is decoding each line
// (EVP_DecodeBlock, the reader's own base64). False for any other text, which the reader itself
// then frames.
bool frameCanonically(const std::string& text, std::vector<Block>& blocks) {
  static const std::pair<std::string, bool> labels[] = {
      {"CERTIFICATE", false}, {"X509 CERTIFICATE", false}, {"TRUSTED CERTIFICATE", true}};
  const char* p = text.data();
  const char* end = p + text.size();
  if (text.empty() || text.back() != '\n' || std::memchr(p, '\0', text.size()) != nullptr ||
      std::memchr(p, '\r', text.size()) != nullptr) {
    return false;
  }
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const std::string_view line(p, static_cast<size_t>(eol - p));
    p = eol + 1;
    if (line.empty() || line[0] == '#') {
      if (line.size() >= 200) return false;
      continue;
    }
    const std::pair<std::string, bool>* label = nullptr;
    for (const auto& l : labels) {
      if (line.size() == l.first.size() + 16 && line.substr(0, 11) == "-----BEGIN " &&
          line.substr(11, l.first.size()) == l.first &&
          line.substr(11 + l.first.size()) == "-----") {
        label = &l;
      }
    }
    if (label == nullptr) return false;
    Block block;
    block.trusted = label->second;
    block.der.reserve(2048);
    bool last = false;
    for (;;) {
      if (p >= end) return false;
      eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const auto* b64 = reinterpret_cast<const unsigned char*>(p);
      const size_t n = static_cast<size_t>(eol - p);
      p = eol + 1;
      if (last || (n > 0 && b64[0] == '-')) {
        const std::string_view close(reinterpret_cast<const char*>(b64), n);
        if (close != "-----END " + label->first + "-----" || block.der.empty()) return false;
        break;
      }
      if (n == 0 || n > 64 || n % 4 != 0) return false;
      size_t pad = 0;
      while (pad < 2 && b64[n - 1 - pad] == '=') ++pad;
      bool valid = true;
      for (size_t i = 0; i < n - pad; ++i) valid &= base64Alphabet.in[b64[i]];
      if (!valid) return false;
      last = n < 64 || pad > 0;
      unsigned char bytes[48];
      if (EVP_DecodeBlock(bytes, b64, static_cast<int>(n)) != static_cast<int>(n / 4 * 3)) {
        return false;
      }
      block.der.append(reinterpret_cast<const char*>(bytes), n / 4 * 3 - pad);
    }
    blocks.push_back(std::move(block));
  }
  return true;
}

constexpr char anyName[] = "*";

bool asciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A key that two names OpenSSL compares as equal always share: the letters and digits of their
// values, in order, in lower case. OpenSSL compares canonical forms (values of the string types
// below in UTF-8, white space trimmed and folded, ASCII in lower case, the values of one
// relative name in encoding order); keeping only ASCII letters and digits is invariant under all
// of that. A name with another string type, or a relative name of several values, has no key
// ("*"): it is compared for real with every name asked for.
std::string nameKey(const unsigned char* der, long len) {
  std::string key;
  const unsigned char* p = der;
  const unsigned char* seq = nullptr;
  long seqLen = 0;
  if (!element(&p, der + len, V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE, &seq, &seqLen)) return anyName;
  const unsigned char* end = seq + seqLen;
  p = seq;
  while (p < end) {
    const unsigned char* set = nullptr;
    long setLen = 0;
    if (!element(&p, end, V_ASN1_UNIVERSAL, V_ASN1_SET, &set, &setLen)) return anyName;
    const unsigned char* ava = nullptr;
    long avaLen = 0;
    const unsigned char* q = set;
    if (!element(&q, set + setLen, V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE, &ava, &avaLen) ||
        q != set + setLen) {
      return anyName;
    }
    q = ava;
    const unsigned char* valueEnd = ava + avaLen;
    if (!element(&q, valueEnd, V_ASN1_UNIVERSAL, V_ASN1_OBJECT)) return anyName;
    long valueLen = 0;
    int tag = 0;
    int cls = 0;
    const unsigned char* value = q;
    const int r = ASN1_get_object(&value, &valueLen, &tag, &cls, valueEnd - q);
    if ((r & 0x81) != 0 || cls != V_ASN1_UNIVERSAL) return anyName;
    switch (tag) {
      case V_ASN1_UTF8STRING:
      case V_ASN1_PRINTABLESTRING:
      case V_ASN1_T61STRING:
      case V_ASN1_IA5STRING:
      case V_ASN1_VISIBLESTRING:
        break;
      default:
        return anyName;
    }
    for (long i = 0; i < valueLen; ++i) {
      const unsigned char c = value[i];
      if (asciiAlnum(c)) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  return key;
}

std::string nameKey(const std::string& der) {
  return nameKey(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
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

// What the store holds for a name, as the store's own cache answers it.
X509* heldFor(X509_STORE* store, const X509_NAME* name) {
  X509* found = nullptr;
  X509_STORE_lock(store);
  X509_OBJECT* hit = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509,
                                                     const_cast<X509_NAME*>(name));
  if (hit != nullptr) found = X509_OBJECT_get0_X509(hit);
  X509_STORE_unlock(store);
  return found;
}

}  // namespace

BundleIndex::~BundleIndex() {
  for (auto& e : entries_) {
    X509_NAME_free(e->subject);
    X509_free(e->cert);
  }
}

base::Result<std::shared_ptr<BundleIndex>> BundleIndex::fromText(const std::string& text) {
  std::shared_ptr<BundleIndex> index(new BundleIndex());
  ERR_set_mark();
  bool modelled = true;
  base::MaybeError refused;
  std::vector<Block> blocks;
  if (frameCanonically(text, blocks)) {
    for (Block& b : blocks) {
      if (refused) break;
      index->take(std::move(b.der), b.trusted, refused);
    }
    if (!refused && index->entries_.empty()) refused = base::Error("no certificate found");
    ERR_pop_to_mark();
    if (refused) return {{}, std::move(*refused)};
    return {std::move(index), std::nullopt};
  }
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
      index->take(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(len)),
                  trusted, refused);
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
  for (auto& e : index->entries_) X509_NAME_free(e->subject);
  index->entries_.clear();
  index->whole_ = std::move(whole.value);
  return {std::move(index), std::nullopt};
}

void BundleIndex::take(std::string der, bool trusted, base::MaybeError& refused) {
  auto entry = std::make_unique<Entry>();
  entry->der = std::move(der);
  entry->withAux = trusted;
  if (decodesAsFramed(entry->der, trusted)) entry->subjectDer = subjectDerOf(entry->der);
  if (entry->subjectDer.empty()) {
    // Decoded in full only to give whole loading's own reason.
    X509_free(decode(*entry));
    refused = base::Error(lastOpenSslReason());
    return;
  }
  entry->key = nameKey(entry->subjectDer);
  entries_.push_back(std::move(entry));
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
  // The first lookup of the store: for a subject the bundle has, no later one is asked, just
  // as when the bundle's certificates are in the store from the start.
  X509_LOOKUP_METHOD* method = lookupMethod();
  X509_LOOKUP* lookup = method != nullptr ? X509_STORE_add_lookup(store, method) : nullptr;
  if (lookup == nullptr) return base::Error("cannot add a lookup to the store");
  X509_LOOKUP_set_method_data(lookup, this);
  return std::nullopt;
}

bool BundleIndex::addSubject(void* store, const void* name) noexcept {
  try {
    return addSubjectOrThrow(store, name);
  } catch (...) {
    ERR_pop_to_mark();
    return false;  // out of memory: nothing more from the bundle for this subject
  }
}

bool BundleIndex::addSubjectOrThrow(void* storePtr, const void* namePtr) {
  auto* store = static_cast<X509_STORE*>(storePtr);
  const auto* name = static_cast<const X509_NAME*>(namePtr);
  if (whole_ || broken_) return false;
  const auto start = std::chrono::steady_clock::now();
  // Nothing decoded here may leave errors for the TLS layer to read after the handshake.
  ERR_set_mark();
  unsigned char* asked = nullptr;
  const int askedLen = i2d_X509_NAME(const_cast<X509_NAME*>(name), &asked);
  const std::string key = askedLen > 0 ? nameKey(asked, askedLen) : anyName;
  OPENSSL_free(asked);
  std::vector<X509*> found;
  for (auto& e : entries_) {
    if (key != anyName && e->key != anyName && key != e->key) continue;
    if (!e->subjectRead) {
      e->subjectRead = true;
      const auto* p = reinterpret_cast<const unsigned char*>(e->subjectDer.data());
      e->subject = d2i_X509_NAME(nullptr, &p, static_cast<long>(e->subjectDer.size()));
      if (e->subject == nullptr) broken_ = true;
    }
    if (broken_) break;
    if (X509_NAME_cmp(name, e->subject) != 0) continue;
    if (!e->certRead) {
      e->certRead = true;
      e->cert = decode(*e);
      if (e->cert == nullptr) broken_ = true;
    }
    if (broken_) break;
    found.push_back(e->cert);
  }
  // Whole loading would have refused the file: the bundle gives nothing from now on, not even
  // the certificates of this subject that did decode.
  if (!broken_) {
    // In file order: of two copies of one certificate the store keeps the first, as it does
    // when the file is loaded whole, with that copy's trust settings.
    for (X509* x : found) X509_STORE_add_cert(store, x);
  }
  ERR_pop_to_mark();
  decodingTime_ += std::chrono::steady_clock::now() - start;
  return !broken_ && !found.empty();
}

int BundleIndex::findIssuers(void* storePtr, const void* namePtr, void* resultPtr) noexcept {
  auto* store = static_cast<X509_STORE*>(storePtr);
  const auto* name = static_cast<const X509_NAME*>(namePtr);
  auto* result = static_cast<X509_OBJECT*>(resultPtr);
  if (!addSubject(store, name)) return 0;
  X509* first = heldFor(store, name);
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

bool BundleIndex::addSubject(void*, const void*) noexcept { return false; }

BundleIndex::~BundleIndex() = default;

base::Result<std::shared_ptr<BundleIndex>> BundleIndex::fromText(const std::string&) {
  return {{}, base::Error("this build cannot read certificate bundles")};
}

void BundleIndex::take(std::string, bool, base::MaybeError& refused) {
  refused = base::Error("this build cannot read certificate bundles");
}

size_t BundleIndex::decodedCount() const noexcept { return 0; }

base::MaybeError BundleIndex::attachTo(void*) {
  return base::Error("this build cannot read certificate bundles");
}

int BundleIndex::findIssuers(void*, const void*, void*) noexcept { return 0; }

#endif

}  // namespace tollcaller::trust
