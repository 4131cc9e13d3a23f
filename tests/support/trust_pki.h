// A small public-key infrastructure made at run time, the bundles that can be written from it,
// and OpenSSL's own verdict on a chain against a bundle loaded whole: what the trust index is
// compared with, by the unit tests and the fuzz target.
//
// The certificates: root A, root B (the same subject as A, another key), an intermediate under
// A, and a leaf under each of A, B and the intermediate. A bundle is text; `expand` turns the
// tokens @A@, @B@, @I@ (plain blocks), @A-REJECT@ (A as a trusted block that rejects server
// use), @A-TRUST@ (A trusted for server use) and @A-AUX@ (the DER of @A-REJECT@, base64 without
// its frame) into PEM text, so the same bundle text reads against the keys of any run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace tollcaller::testing {

inline EVP_PKEY* newKey() {
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
  EVP_PKEY_keygen_init(ctx);
  EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, NID_X9_62_prime256v1);
  EVP_PKEY_keygen(ctx, &key);
  EVP_PKEY_CTX_free(ctx);
  return key;
}

inline void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `subject` (a common name) with `key`, signed by `issuerKey` in the name of
// `issuer` (itself when null).
inline X509* newCert(const char* subject, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                     long serial) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), -86400);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(subject), -1, -1, 0);
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(x, key);
  X509* signer = issuer != nullptr ? issuer : x;
  addExtension(x, signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  addExtension(x, signer, NID_key_usage,
               ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  if (!ca) addExtension(x, signer, NID_ext_key_usage, "serverAuth");
  addExtension(x, signer, NID_subject_key_identifier, "hash");
  X509_sign(x, issuerKey, EVP_sha256());
  return x;
}

inline std::string pemOf(X509* x, bool aux) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (aux) {
    PEM_write_bio_X509_AUX(bio, x);
  } else {
    PEM_write_bio_X509(bio, x);
  }
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// The base64 lines of a PEM block, without its BEGIN and END lines.
inline std::string bodyOf(const std::string& pem) {
  const size_t start = pem.find('\n') + 1;
  const size_t end = pem.rfind("-----END");
  return pem.substr(start, end - start);
}

struct Pki {
  EVP_PKEY* keyA = newKey();
  EVP_PKEY* keyB = newKey();
  EVP_PKEY* keyI = newKey();
  EVP_PKEY* keyLeaf = newKey();
  X509* rootA = newCert("tollcaller test root", keyA, nullptr, keyA, true, 1);
  X509* rootB = newCert("tollcaller test root", keyB, nullptr, keyB, true, 2);
  X509* inter = newCert("tollcaller test intermediate", keyI, rootA, keyA, true, 3);
  X509* leafA = newCert("leaf under A", keyLeaf, rootA, keyA, false, 4);
  X509* leafB = newCert("leaf under B", keyLeaf, rootB, keyB, false, 5);
  X509* leafI = newCert("leaf under I", keyLeaf, inter, keyI, false, 6);
  std::string pemA = pemOf(rootA, false), pemB = pemOf(rootB, false), pemI = pemOf(inter, false);
  std::string pemReject, pemTrust;

  Pki() {
    X509* rejecting = X509_dup(rootA);
    X509_add1_reject_object(rejecting, OBJ_nid2obj(NID_server_auth));
    pemReject = pemOf(rejecting, true);
    X509_free(rejecting);
    X509* trusting = X509_dup(rootA);
    X509_add1_trust_object(trusting, OBJ_nid2obj(NID_server_auth));
    pemTrust = pemOf(trusting, true);
    X509_free(trusting);
  }
  ~Pki() {
    for (X509* x : {rootA, rootB, inter, leafA, leafB, leafI}) X509_free(x);
    for (EVP_PKEY* k : {keyA, keyB, keyI, keyLeaf}) EVP_PKEY_free(k);
  }
  Pki(const Pki&) = delete;
  Pki& operator=(const Pki&) = delete;

  std::string expand(const std::string& text) const {
    const std::pair<const char*, std::string> tokens[] = {
        {"@A@", pemA},
        {"@B@", pemB},
        {"@I@", pemI},
        {"@A-REJECT@", pemReject},
        {"@A-TRUST@", pemTrust},
        {"@A-AUX@", bodyOf(pemReject)},
        {"@A-BODY@", bodyOf(pemA)},
    };
    std::string out = text;
    for (const auto& [token, value] : tokens) {
      for (size_t at = out.find(token); at != std::string::npos;
           at = out.find(token, at + value.size())) {
        out.replace(at, std::string(token).size(), value);
      }
    }
    return out;
  }

  // Each chain a server could present: the leaf first, then what it sends along.
  std::vector<std::vector<X509*>> chains() const {
    return {{leafA}, {leafB}, {leafI, inter}, {leafI}, {rootA}};
  }
};

// A store's verdict on a chain, for server use: 0 when it verifies, else OpenSSL's reason.
inline int verdict(X509_STORE* store, const std::vector<X509*>& chain) {
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  for (size_t i = 1; i < chain.size(); ++i) sk_X509_push(untrusted, chain[i]);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, chain[0], untrusted);
  X509_STORE_CTX_set_default(ctx, "ssl_server");
  const int ok = X509_verify_cert(ctx);
  const int reason = ok == 1 ? 0 : X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  sk_X509_free(untrusted);
  ERR_clear_error();
  return reason;
}

// The verdict that stands for "the bundle was refused": no chain is checked at all.
inline constexpr int bundleRefused = -1;

// Verdicts of OpenSSL's whole loading of `bundle` (written to `path`), one per chain.
inline std::vector<int> wholeVerdicts(const std::string& bundle, const std::string& path,
                                      const std::vector<std::vector<X509*>>& chains) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bundle.data(), 1, bundle.size(), f);
  std::fclose(f);
  X509_STORE* store = X509_STORE_new();
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
  const bool loaded = X509_load_cert_crl_file(lookup, path.c_str(), X509_FILETYPE_PEM) > 0;
  ERR_clear_error();
  std::vector<int> out;
  for (const auto& chain : chains) out.push_back(loaded ? verdict(store, chain) : bundleRefused);
  X509_STORE_free(store);
  return out;
}

// Verdicts of a store holding only the certificate blocks of `bundle` that decode, one per
// chain: what the index may give for a bundle whole loading refuses for a block it never had
// to decode.
inline std::vector<int> decodableVerdicts(const std::string& bundle,
                                          const std::vector<std::vector<X509*>>& chains) {
  X509_STORE* store = X509_STORE_new();
  BIO* bio = BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size()));
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    if (!PEM_read_bio(bio, &name, &header, &data, &len)) break;
    const std::string label = name;
    const unsigned char* p = data;
    X509* x = nullptr;
    if (header[0] == '\0' && (label == "CERTIFICATE" || label == "X509 CERTIFICATE")) {
      x = d2i_X509(nullptr, &p, len);
    } else if (header[0] == '\0' && label == "TRUSTED CERTIFICATE") {
      x = d2i_X509_AUX(nullptr, &p, len);
    }
    if (x != nullptr) X509_STORE_add_cert(store, x);
    X509_free(x);
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  BIO_free(bio);
  ERR_clear_error();
  std::vector<int> out;
  for (const auto& chain : chains) out.push_back(verdict(store, chain));
  X509_STORE_free(store);
  return out;
}

// The index's contract with whole loading: where whole loading takes the bundle, or the index
// refuses it too, the same verdict on every chain. Where whole loading refuses a bundle for a
// certificate only full decoding finds broken, one the index never had to decode, the index
// trusts no chain that the bundle's decodable certificates would not trust.
inline bool indexKeepsWholeLoadingsVerdicts(const std::vector<int>& indexed,
                                            const std::vector<int>& whole,
                                            const std::vector<int>& decodable) {
  if (whole.empty() || whole[0] != bundleRefused || indexed[0] == bundleRefused) {
    return indexed == whole;
  }
  for (size_t i = 0; i < indexed.size(); ++i) {
    if (indexed[i] == 0 && decodable[i] != 0) return false;
  }
  return true;
}

}  // namespace tollcaller::testing
