#include "trust/bundle_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include "text/quote.h"
#include "trust_pki.h"

namespace tollcaller::trust {
namespace {

using testing::bundleRefused;
using testing::Pki;

const Pki& pki() {
  static const Pki made;
  return made;
}

class ScratchFile {
 public:
  ScratchFile() {
    char pattern[] = "/tmp/tc-bundle-XXXXXX";
    const int fd = mkstemp(pattern);
    EXPECT_GE(fd, 0);
    close(fd);
    path = pattern;
  }
  ~ScratchFile() { unlink(path.c_str()); }
  std::string path;
};

// The index's verdict for every chain of the PKI.
std::vector<int> indexVerdicts(const std::string& bundle) {
  std::vector<int> out;
  base::Result<std::shared_ptr<BundleIndex>> index = BundleIndex::fromText(bundle);
  for (const auto& chain : pki().chains()) {
    if (!index.ok()) {
      out.push_back(bundleRefused);
      continue;
    }
    X509_STORE* store = X509_STORE_new();
    EXPECT_FALSE(index.value->attachTo(store));
    out.push_back(testing::verdict(store, chain));
    X509_STORE_free(store);
  }
  return out;
}

std::vector<int> wholeVerdicts(const std::string& bundle) {
  ScratchFile file;
  return testing::wholeVerdicts(bundle, file.path, pki().chains());
}

// What happens to the first chain (the leaf under root A).
// `any` where OpenSSL versions may differ and only the agreement with whole loading counts.
enum class Outcome { trusted, notTrusted, refused, any };

Outcome outcomeOf(int verdict) {
  if (verdict == 0) return Outcome::trusted;
  return verdict == bundleRefused ? Outcome::refused : Outcome::notTrusted;
}

struct Case {
  const char* name;
  std::string bundle;  // tokens of trust_pki.h
  Outcome leafUnderA;
};

const std::string endA = "-----END CERTIFICATE-----\n";

// A's block with its last line (the END line) replaced by `end`.
std::string withEnd(const std::string& end) {
  return "-----BEGIN CERTIFICATE-----\n@A-BODY@" + end;
}

// Every way the index once read a file differently from OpenSSL: certificates it trusted that
// OpenSSL never loads, files OpenSSL refuses whole, and files OpenSSL accepts that it refused.
// Each must now give exactly OpenSSL's verdict, and the verdict the case is about.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // Certificates OpenSSL never loads from the file.
      {"a BEGIN line disabled with #", "@B@#@A@", Outcome::notTrusted},
      {"an indented BEGIN", "@B@ @A@", Outcome::notTrusted},
      {"text before BEGIN on its line", "@B@junk @A@", Outcome::notTrusted},
      {"a CR before BEGIN on its line", "@B@\r@A@", Outcome::notTrusted},
      {"BEGIN after a long run on one line", "@B@" + std::string(300, 'x') + "@A@",
       Outcome::notTrusted},
      {"BEGIN after a run of 255 on one line", "@B@" + std::string(255, 'x') + "@A@",
       Outcome::notTrusted},
      {"a line that starts with a NUL byte", "@B@" + std::string("\0junk\n", 6) + "@A@",
       Outcome::notTrusted},
      {"a distrust hidden inside a block OpenSSL does not see, then a plain copy",
       "x-----BEGIN HIDDEN-----\n@A-REJECT@-----END HIDDEN-----\n@A@", Outcome::notTrusted},
      // Files OpenSSL refuses as a whole.
      {"END followed by text", "@B@" + withEnd("-----END CERTIFICATE-----junk\n"),
       Outcome::refused},
      {"END and the next BEGIN on one line",
       "@B@" + withEnd("-----END CERTIFICATE----------BEGIN CERTIFICATE-----\n") + "@A-BODY@" +
           endA,
       Outcome::refused},
      {"base64 between END and BEGIN", "@B@MIIB\n@A@", Outcome::any},
      {"a blank line right after BEGIN", "-----BEGIN CERTIFICATE-----\n\n@A-BODY@" + endA,
       Outcome::any},
      {"a blank line in the middle of a block",
       "@B@-----BEGIN CERTIFICATE-----\nMIIB\n\n" + endA + "@A@", Outcome::refused},
      {"a block whose subject reads but whose certificate does not decode",
       "@A@-----BEGIN CERTIFICATE-----\nMBQxEjAQBgNVBAMMCWJyb2tlbiBDQQ==\n" + endA,
       Outcome::refused},
      {"a malformed PRIVATE KEY block",
       "@A@-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", Outcome::refused},
      {"a malformed revocation list", "@A@-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n",
       Outcome::refused},
      // Files OpenSSL accepts.
      {"trust settings under a CERTIFICATE label are ignored",
       "-----BEGIN CERTIFICATE-----\n@A-AUX@" + endA, Outcome::trusted},
      {"trust settings under an X509 CERTIFICATE label are ignored",
       "-----BEGIN X509 CERTIFICATE-----\n@A-AUX@-----END X509 CERTIFICATE-----\n",
       Outcome::trusted},
      {"a certificate inside a block OpenSSL does not see",
       "x-----BEGIN HIDDEN-----\n@A@-----END HIDDEN-----\n", Outcome::trusted},
      {"a distrust entry disabled with #, then a plain copy",
       "#-----BEGIN TRUSTED CERTIFICATE-----\n@A-AUX@#-----END TRUSTED CERTIFICATE-----\n@A@",
       Outcome::trusted},
      {"a key beside the certificates is passed over",
       "@A@-----BEGIN FOO KEY-----\nAAAA\n-----END FOO KEY-----\n", Outcome::trusted},
      {"a distrust entry before a plain copy wins", "@A-REJECT@@A@", Outcome::notTrusted},
      {"the plain copy first wins over a later distrust", "@A@@A-REJECT@", Outcome::trusted},
  };
  return all;
}

TEST(BundleIndex, ReadsEveryCaseAsOpenSslDoes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string bundle = pki().expand(c.bundle);
    const std::vector<int> whole = wholeVerdicts(bundle);
    EXPECT_EQ(indexVerdicts(bundle), whole);
    if (c.leafUnderA != Outcome::any) {
      EXPECT_EQ(outcomeOf(whole[0]), c.leafUnderA) << "OpenSSL's own verdict is not the case's";
    }
  }
}

TEST(BundleIndex, DerWithTrailingBytesUnderACertificateLabel) {
  // The DER of A followed by bytes that are no trust settings: whole loading reads the
  // certificate and ignores the rest.
  const Pki& p = pki();
  unsigned char* der = nullptr;
  const int n = i2d_X509(p.rootA, &der);
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  bytes += std::string("\x05\x00junk", 6);
  BIO* b64 = BIO_new(BIO_f_base64());
  BIO* mem = BIO_new(BIO_s_mem());
  BIO_push(b64, mem);
  BIO_write(b64, bytes.data(), static_cast<int>(bytes.size()));
  (void)BIO_flush(b64);
  char* text = nullptr;
  const long len = BIO_get_mem_data(mem, &text);
  const std::string body(text, static_cast<size_t>(len));
  BIO_free_all(b64);
  for (const char* label : {"CERTIFICATE", "TRUSTED CERTIFICATE"}) {
    SCOPED_TRACE(label);
    const std::string bundle =
        std::string("-----BEGIN ") + label + "-----\n" + body + "-----END " + label + "-----\n";
    EXPECT_EQ(indexVerdicts(bundle), wholeVerdicts(bundle));
  }
  EXPECT_EQ(wholeVerdicts("-----BEGIN CERTIFICATE-----\n" + body + endA)[0], 0);
}

// Bundles put together at random from the PKI's blocks, framing oddities and junk: the index
// and whole loading agree on every chain (testing::indexKeepsWholeLoadingsVerdicts).
TEST(BundleIndex, AgreesWithWholeLoadingOnGeneratedBundles) {
  const std::vector<std::string> blocks = {"@A@", "@B@", "@I@", "@A-REJECT@", "@A-TRUST@"};
  const std::vector<std::string> noise = {
      "",
      "\n",
      "# comment\n",
      "#",
      " ",
      "\r",
      "x",
      std::string(1, '\0'),
      "MIIB\n",
      "-----END CERTIFICATE-----\n",
      "-----BEGIN FOO-----\nAAAA\n-----END FOO-----\n",
      "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n",
      std::string(256, 'y'),
      "-----BEGIN CERTIFICATE-----\n",
      "Proc-Type: 4,ENCRYPTED\n"};
  std::mt19937 rng(22);
  for (int round = 0; round < 300; ++round) {
    std::string bundle;
    const int parts = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < parts; ++i) {
      bundle += noise[rng() % noise.size()];
      std::string block = pki().expand(blocks[rng() % blocks.size()]);
      // Now and then a change inside the block: a byte dropped, doubled or altered.
      if (rng() % 4 == 0) {
        const size_t at = rng() % block.size();
        switch (rng() % 3) {
          case 0:
            block.erase(at, 1);
            break;
          case 1:
            block.insert(at, 1, block[at]);
            break;
          default:
            block[at] = static_cast<char>(rng() % 128);
            break;
        }
      }
      bundle += block;
    }
    SCOPED_TRACE(text::quote(bundle));
    const std::vector<int> indexed = indexVerdicts(bundle);
    const std::vector<int> whole = wholeVerdicts(bundle);
    ASSERT_TRUE(testing::indexKeepsWholeLoadingsVerdicts(
        indexed, whole, testing::decodableVerdicts(bundle, pki().chains())))
        << "index " << ::testing::PrintToString(indexed) << " whole "
        << ::testing::PrintToString(whole);
  }
}

// Only what a chain asks for is decoded.
TEST(BundleIndex, DecodesOnlyTheSubjectsAskedFor) {
  const std::string bundle = pki().expand("@B@@I@@A@");
  base::Result<std::shared_ptr<BundleIndex>> index = BundleIndex::fromText(bundle);
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(index.value->indexedCount(), 3U);
  EXPECT_EQ(index.value->decodedCount(), 0U);
  X509_STORE* store = X509_STORE_new();
  ASSERT_FALSE(index.value->attachTo(store));
  EXPECT_EQ(testing::verdict(store, {pki().leafB}), 0);
  EXPECT_EQ(index.value->decodedCount(), 2U);  // both roots of that subject, not the intermediate
  X509_STORE_free(store);
}

TEST(BundleIndex, WhatItDoesNotModelGoesWhole) {
  const std::string bundle = pki().expand("@A@-----BEGIN FOO-----\nAAAA\n-----END FOO-----\n");
  base::Result<std::shared_ptr<BundleIndex>> index = BundleIndex::fromText(bundle);
  ASSERT_TRUE(index.ok());
  EXPECT_TRUE(index.value->loadedWhole());
  base::Result<std::shared_ptr<BundleIndex>> none = BundleIndex::fromText("no certificates\n");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error->message(), "no certificate found");
  EXPECT_FALSE(BundleIndex::fromText("").ok());
}

// The system's own bundle, of the plain shape its tools write and framed without the PEM
// reader: every certificate the reader finds in it is found by its subject, byte for byte.
TEST(BundleIndex, FindsEveryCertificateOfTheSystemBundle) {
  const char* path = "/etc/ssl/certs/ca-certificates.crt";
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) GTEST_SKIP() << "no " << path;
  std::string text;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), f)) > 0;) text.append(chunk, n);
  std::fclose(f);
  base::Result<std::shared_ptr<BundleIndex>> index = BundleIndex::fromText(text);
  ASSERT_TRUE(index.ok()) << index.error->message();
  X509_STORE* store = X509_STORE_new();
  ASSERT_FALSE(index.value->attachTo(store));
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, nullptr, nullptr);
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  size_t count = 0;
  while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    ++count;
    X509_OBJECT* found =
        X509_STORE_CTX_get_obj_by_subject(ctx, X509_LU_X509, X509_get_subject_name(x));
    ASSERT_NE(found, nullptr) << "block " << count;
    X509_OBJECT_free(found);
    bool same = false;
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      X509* held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
      same = same || (held != nullptr && X509_cmp(held, x) == 0);
    }
    EXPECT_TRUE(same) << "block " << count;
    X509_free(x);
  }
  ERR_clear_error();
  EXPECT_EQ(index.value->indexedCount(), count);
  BIO_free(bio);
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
}

}  // namespace
}  // namespace tollcaller::trust
