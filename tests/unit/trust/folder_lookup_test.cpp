#include "trust/folder_lookup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include "trust/trust.h"
#include "trust_pki.h"

namespace tollcaller::trust {
namespace {

using testing::Pki;

const Pki& pki() {
  static const Pki made;
  return made;
}

class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/tc-folder-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path = made != nullptr ? made : "";
  }
  ~Scratch() {
    const std::string cmd = "rm -rf '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string put(const std::string& name, const std::string& content) const {
    std::ofstream(path + "/" + name, std::ios::binary) << content;
    return path + "/" + name;
  }
  std::string path;
};

std::string hashName(X509* x, int n) {
  char name[32];
  std::snprintf(name, sizeof(name), "%08lx.%d", X509_subject_name_hash(x), n);
  return name;
}

// The verdicts on the leaf under A and the leaf under the intermediate, sent alone, with this
// trust attached to a fresh context.
std::pair<int, int> verdicts(ProcessTrust& trust) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  EXPECT_FALSE(trust.attach(ctx));
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  const std::pair<int, int> out{testing::verdict(store, {pki().leafA}),
                                testing::verdict(store, {pki().leafI})};
  SSL_CTX_free(ctx);
  return out;
}

TEST(FolderLookup, FolderAndBundleTogether) {
  // The root only in the bundle, the intermediate only in the folder: the leaf under the
  // intermediate verifies through both.
  Scratch dir;
  const std::string bundle = dir.put("bundle.pem", pki().pemA);
  ProcessTrust bundleOnly(base::Result<Sources>{{bundle, {}, bundle}, std::nullopt});
  EXPECT_EQ(verdicts(bundleOnly),
            std::make_pair(0, int{X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY}));
  dir.put(hashName(pki().inter, 0), pki().pemI);
  ProcessTrust both(base::Result<Sources>{{bundle, {dir.path}, bundle}, std::nullopt});
  EXPECT_EQ(verdicts(both), std::make_pair(0, 0));
}

TEST(FolderLookup, TheSystemBundleFirstTheFoldersForWhatItLacks) {
  // The root in the folder, the intermediate appended to the bundle only; and B, of the root's
  // subject, in the bundle: the bundle's copy holds, so the leaf under A fails.
  Scratch root;
  const std::string folder = root.path + "/etc/ssl/certs";
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  std::ofstream(folder + "/" + hashName(pki().rootA, 0)) << pki().pemA;
  std::ofstream(folder + "/ca-certificates.crt") << pki().pemI;
  ProcessTrust trust(chooseSources(nullptr, nullptr, root.path));
  EXPECT_EQ(verdicts(trust), std::make_pair(0, 0));
  std::ofstream(folder + "/ca-certificates.crt") << pki().pemB << pki().pemI;
  ProcessTrust shadowed(chooseSources(nullptr, nullptr, root.path));
  EXPECT_EQ(verdicts(shadowed), std::make_pair(int{X509_V_ERR_CERT_SIGNATURE_FAILURE},
                                               int{X509_V_ERR_CERT_SIGNATURE_FAILURE}));

  // A system bundle whole loading refuses fails every TLS connection, folder or not.
  std::ofstream(folder + "/ca-certificates.crt") << "-----BEGIN CERTIFICATE-----\nAAAA\n";
  ProcessTrust refused(chooseSources(nullptr, nullptr, root.path));
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  const base::MaybeError err = refused.attach(ctx);
  SSL_CTX_free(ctx);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message().rfind(
                "error setting certificate file " + folder + "/ca-certificates.crt: ", 0),
            0U)
      << err->message();
}

TEST(FolderLookup, AnEntryThatWouldHoldTheRunGivesNothing) {
  // OpenSSL's own lookup would open the FIFO and wait for a writer that never comes.
  Scratch dir;
  ASSERT_EQ(mkfifo((dir.path + "/" + hashName(pki().rootA, 0)).c_str(), 0600), 0);
  dir.put(hashName(pki().rootA, 1), pki().pemA);
  ProcessTrust trust(base::Result<Sources>{{"", {dir.path}, ""}, std::nullopt});
  EXPECT_EQ(verdicts(trust).first, int{X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY});
}

TEST(ProcessTrust, ABundleAboveTheBoundIsAnErrorNamingIt) {
  Scratch dir;
  const std::string big = dir.put("big.pem", "");
  ASSERT_EQ(truncate(big.c_str(), (off_t{64} << 20) + 1), 0);  // sparse: nothing is written
  const std::string named = "SSL_CERT_FILE=\"" + big + "\"";
  ProcessTrust trust(base::Result<Sources>{{big, {}, named}, std::nullopt});
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  const base::MaybeError err = trust.attach(ctx);
  SSL_CTX_free(ctx);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "error setting certificate file " + named + ": larger than 64 MB");
}

TEST(ProcessTrust, ABundleWholeLoadingRefusesIsAnError) {
  Scratch dir;
  const std::string bad = dir.put("bad.pem", pki().expand("@A@-----BEGIN PRIVATE KEY-----\nAAAA\n"
                                                          "-----END PRIVATE KEY-----\n"));
  ProcessTrust trust(base::Result<Sources>{{bad, {}, bad}, std::nullopt});
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  const base::MaybeError err = trust.attach(ctx);
  SSL_CTX_free(ctx);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message().rfind("error setting certificate file " + bad + ": ", 0), 0U)
      << err->message();
}

}  // namespace
}  // namespace tollcaller::trust
