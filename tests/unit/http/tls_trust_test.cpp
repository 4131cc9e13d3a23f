#include "http/tls_trust.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "http/tls_bundle_lookup.h"

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#endif

namespace tollcaller::http {
namespace {

constexpr char systemBundle[] = "/etc/ssl/certs/ca-certificates.crt";

class ScratchRoot {
 public:
  ScratchRoot() {
    char pattern[] = "/tmp/tc-trust-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path = made != nullptr ? made : "";
  }
  ~ScratchRoot() {
    const std::string cmd = "rm -rf '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  void put(const std::string& name, const std::string& content = "x\n") const {
    size_t pos = 1;
    while ((pos = name.find('/', pos)) != std::string::npos) {
      mkdir((path + name.substr(0, pos)).c_str(), 0755);
      ++pos;
    }
    std::ofstream(path + name) << content;
  }
  std::string path;
};

TEST(TrustChoice, FixedOrderOfSystemLocations) {
  const std::vector<std::string> bundles = {
      "/etc/ssl/certs/ca-certificates.crt", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
      "/etc/pki/tls/certs/ca-bundle.crt",   "/etc/ssl/ca-bundle.pem",
      "/etc/pki/tls/cacert.pem",            "/etc/ssl/cert.pem"};
  // Each location wins over every one after it.
  for (size_t first = 0; first < bundles.size(); ++first) {
    SCOPED_TRACE(bundles[first]);
    ScratchRoot root;
    for (size_t i = first; i < bundles.size(); ++i) root.put(bundles[i]);
    const TrustStore t = TrustStore::choose(nullptr, nullptr, root.path, false);
    EXPECT_TRUE(t.found);
    EXPECT_EQ(t.caFile, root.path + bundles[first]);
    EXPECT_EQ(t.caDir, "");
  }
}

TEST(TrustChoice, HashedFolderBeforeAnyBundleAndNothingIsNotFound) {
  ScratchRoot root;
  const TrustStore none = TrustStore::choose(nullptr, nullptr, root.path, false);
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.caFile, "");
  EXPECT_EQ(none.caDir, "");

  // A folder of certificates that is not hashed is no hashed folder.
  root.put("/etc/ssl/certs/ca-certificates.crt");
  root.put("/etc/ssl/certs/README.0");
  EXPECT_EQ(TrustStore::choose(nullptr, nullptr, root.path, false).caFile,
            root.path + "/etc/ssl/certs/ca-certificates.crt");

  root.put("/etc/ssl/certs/1a2b3c4d.0");
  const TrustStore hashed = TrustStore::choose(nullptr, nullptr, root.path, false);
  EXPECT_EQ(hashed.caDir, root.path + "/etc/ssl/certs");
  EXPECT_EQ(hashed.caFile, "");  // the bundle beside it is not read at all
  EXPECT_FALSE(hashed.lazyFile);
}

TEST(TrustChoice, VariablesReplaceTheSearch) {
  ScratchRoot root;
  root.put("/etc/ssl/certs/1a2b3c4d.0");
  root.put("/mine.pem");
  const std::string mine = root.path + "/mine.pem";
  const TrustStore file = TrustStore::choose(mine.c_str(), nullptr, root.path, false);
  EXPECT_EQ(file.caFile, mine);
  EXPECT_EQ(file.caDir, "");
  const TrustStore dir = TrustStore::choose(nullptr, "/some/dir", root.path, false);
  EXPECT_EQ(dir.caFile, "");
  EXPECT_EQ(dir.caDir, "/some/dir");
  // A bundle that cannot be read counts as not named.
  const std::string missing = root.path + "/missing.pem";
  EXPECT_EQ(TrustStore::choose(missing.c_str(), "", root.path, false).caDir,
            root.path + "/etc/ssl/certs");
  if (BundleLookup::available()) {
    const TrustStore lazy = TrustStore::choose(mine.c_str(), nullptr, root.path, true);
    EXPECT_EQ(lazy.caFile, "");
    ASSERT_TRUE(lazy.lazyFile);
    EXPECT_EQ(lazy.lazyFile->path(), mine);
  }
}

#if TOLLCALLER_HAVE_OPENSSL

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string derOf(X509* x) {
  unsigned char* out = nullptr;
  const int n = i2d_X509(x, &out);
  std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(n > 0 ? n : 0));
  OPENSSL_free(out);
  return der;
}

// Every certificate the store gives for a subject name, as DER.
std::set<std::string> certsFor(X509_STORE* store, X509_NAME* name) {
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, nullptr, nullptr);
  std::set<std::string> got;
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  STACK_OF(X509)* certs = X509_STORE_CTX_get1_certs(ctx, name);
#else
  STACK_OF(X509)* certs = X509_STORE_get1_certs(ctx, name);
#endif
  for (int i = 0; certs != nullptr && i < sk_X509_num(certs); ++i) {
    got.insert(derOf(sk_X509_value(certs, i)));
  }
  sk_X509_pop_free(certs, X509_free);
  X509_STORE_CTX_free(ctx);
  return got;
}

// The system bundle read through the index gives, for every subject in it, exactly the
// certificates that loading it whole gives, and decodes only the ones asked for.
TEST(BundleLookup, SameIssuersAsTheWholeBundle) {
  if (access(systemBundle, R_OK) != 0) GTEST_SKIP() << "no system bundle here";
  BundleLookup lazy(systemBundle);
  SSL_CTX* lazyCtx = SSL_CTX_new(TLS_client_method());
  SSL_CTX* wholeCtx = SSL_CTX_new(TLS_client_method());
  ASSERT_TRUE(lazy.attach(lazyCtx));
  EXPECT_FALSE(lazy.loadedWhole());
  ASSERT_EQ(X509_STORE_load_locations(SSL_CTX_get_cert_store(wholeCtx), systemBundle, nullptr),
            1);

  std::vector<X509*> all;
  BIO* bio = BIO_new_file(systemBundle, "r");
  while (X509* x = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr)) all.push_back(x);
  BIO_free(bio);
  ERR_clear_error();
  ASSERT_GT(all.size(), 10U);
  EXPECT_EQ(lazy.indexedCount(), all.size());
  EXPECT_EQ(lazy.decodedCount(), 0U);

  const std::set<std::string> first = certsFor(SSL_CTX_get_cert_store(lazyCtx),
                                               X509_get_subject_name(all[0]));
  EXPECT_EQ(first.count(derOf(all[0])), 1U);
  EXPECT_EQ(lazy.decodedCount(), first.size());

  for (X509* x : all) {
    X509_NAME* subject = X509_get_subject_name(x);
    EXPECT_EQ(certsFor(SSL_CTX_get_cert_store(lazyCtx), subject),
              certsFor(SSL_CTX_get_cert_store(wholeCtx), subject));
  }
  // A name no certificate has finds nothing.
  X509_NAME* stranger = X509_NAME_new();
  X509_NAME_add_entry_by_txt(stranger, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("nobody's CA"), -1, -1, 0);
  EXPECT_TRUE(certsFor(SSL_CTX_get_cert_store(lazyCtx), stranger).empty());
  X509_NAME_free(stranger);
  for (X509* x : all) X509_free(x);
  SSL_CTX_free(lazyCtx);
  SSL_CTX_free(wholeCtx);
}

TEST(BundleLookup, WhatTheIndexDoesNotCoverIsLoadedWholeOrRefused) {
  if (access(systemBundle, R_OK) != 0) GTEST_SKIP() << "no system bundle here";
  const std::string bundle = readAll(systemBundle);
  const std::string firstCert = bundle.substr(0, bundle.find("-----END CERTIFICATE-----") + 25);
  struct Case {
    const char* name;
    std::string content;
    bool attaches;
    bool whole;
  } cases[] = {
      {"a revocation list beside the certificates",
       firstCert + "\n-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n", false, true},
      {"a block that is no certificate", "-----BEGIN CERTIFICATE-----\nAAAA\n"
                                         "-----END CERTIFICATE-----\n", false, true},
      {"no certificate at all", "just text\n", false, true},
      {"a key beside a certificate is passed over",
       firstCert + "\n-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchRoot root;
    root.put("/b.pem", c.content);
    BundleLookup lookup(root.path + "/b.pem");
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    EXPECT_EQ(lookup.attach(ctx), c.attaches);
    EXPECT_EQ(lookup.loadedWhole(), c.whole);
    SSL_CTX_free(ctx);
    ERR_clear_error();
  }
  BundleLookup missing("/nonexistent/bundle.pem");
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  EXPECT_FALSE(missing.attach(ctx));
  SSL_CTX_free(ctx);
}

#endif  // TOLLCALLER_HAVE_OPENSSL

}  // namespace
}  // namespace tollcaller::http
