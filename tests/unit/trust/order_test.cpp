// The order of trust's sources against OpenSSL's own, as the system's tools set it up: an
// X509_STORE with the bundle loaded whole, then OpenSSL's folder lookup over the folders. Every
// layout of bundle and folders gives, for every chain, the verdict that store gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include "trust/trust.h"
#include "trust_pki.h"

namespace tollcaller::trust {
namespace {

using testing::bundleRefused;
using testing::Pki;

const Pki& pki() {
  static const Pki made;
  return made;
}

// One entry of a hashed folder: "<hash of `subject`'s name>.<n>" holding `content` (bundle
// text with the PKI's tokens), or one of the odd kinds.
struct Entry {
  char subject;  // 'A' (the roots' subject, shared by B) or 'I'
  int n;
  std::string content;  // text, or "=dangling", "=loop", "=directory", "=socket"
};

struct Layout {
  const char* name;
  const char* bundle;  // null: no bundle
  std::vector<std::vector<Entry>> folders;
};

const std::vector<Layout>& layouts() {
  static const std::vector<Layout> all = {
      // A plain in the folder, distrusted for server use in the bundle: the distrust holds.
      {"distrust in the bundle, plain copy in the folder", "@A-REJECT@", {{{'A', 0, "@A@"}}}},
      // A re-keyed CA: the bundle's key holds, either way round.
      {"bundle B, folder A of the same subject", "@B@", {{{'A', 0, "@A@"}}}},
      {"bundle A, folder B of the same subject", "@A@", {{{'A', 0, "@B@"}}}},
      {"a rejected copy in the folder beside a good one in the bundle",
       "@A@",
       {{{'A', 0, "@A-REJECT@"}}}},
      // The first folder that yields a subject ends the search.
      {"two folders, A in the first, B in the second",
       nullptr,
       {{{'A', 0, "@A@"}}, {{'A', 0, "@B@"}}}},
      {"two folders, the first without the subject",
       nullptr,
       {{{'I', 0, "@I@"}}, {{'A', 0, "@B@"}}}},
      {"one folder, A at .0 and B at .1", nullptr, {{{'A', 0, "@A@"}, {'A', 1, "@B@"}}}},
      // Unusable entries beside a good one, as the linked OpenSSL treats them.
      {"a dangling link at .0", nullptr, {{{'A', 0, "=dangling"}, {'A', 1, "@A@"}}}},
      {"a link loop at .0", nullptr, {{{'A', 0, "=loop"}, {'A', 1, "@A@"}}}},
      {"a directory at .0", nullptr, {{{'A', 0, "=directory"}, {'A', 1, "@A@"}}}},
      {"a socket at .0", nullptr, {{{'A', 0, "=socket"}, {'A', 1, "@A@"}}}},
      {"text no loading takes at .0", nullptr, {{{'A', 0, "junk\n"}, {'A', 1, "@A@"}}}},
      // The two sources together.
      {"the root in the bundle, the intermediate in the folder", "@A@", {{{'I', 0, "@I@"}}}},
      {"the intermediate in the bundle, the root in the folder", "@I@", {{{'A', 0, "@A@"}}}},
      // A folder's file with other subjects in it: the bundle's copy still comes first.
      {"the intermediate's entry also holding a distrusted A",
       "@A@",
       {{{'I', 0, "@I@@A-REJECT@"}}}},
      {"the intermediate's entry also holding B", "@A@", {{{'I', 0, "@I@@B@"}}}},
      {"a distrusted A in the bundle, the intermediate's entry also holding A",
       "@A-REJECT@",
       {{{'I', 0, "@I@@A@"}}}},
      // A bundle whole loading refuses fails everything, whatever the folders hold.
      {"a refused bundle beside a working folder",
       "-----BEGIN CERTIFICATE-----\nAAAA\n",
       {{{'A', 0, "@A@"}}}},
      {"a bundle only", "@B@@A@", {}},
  };
  return all;
}

class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/tc-order-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path = made != nullptr ? made : "";
  }
  ~Scratch() {
    const std::string cmd = "rm -rf '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path;
};

std::string entryName(const Entry& e) {
  X509* x = e.subject == 'A' ? pki().rootA : pki().inter;
  char name[32];
  std::snprintf(name, sizeof(name), "%08lx.%d", X509_subject_name_hash(x), e.n);
  return name;
}

void make(const std::string& path, const std::string& content) {
  if (content == "=dangling") {
    ASSERT_EQ(symlink("/nonexistent/ca.pem", path.c_str()), 0);
  } else if (content == "=loop") {
    ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0);
  } else if (content == "=directory") {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  } else if (content == "=socket") {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    close(fd);
  } else {
    std::ofstream(path, std::ios::binary) << pki().expand(content);
  }
}

// OpenSSL's verdicts with the system tools' setup of the same files.
std::vector<int> referenceVerdicts(const std::string& bundle,
                                   const std::vector<std::string>& folders) {
  X509_STORE* store = X509_STORE_new();
  bool loaded = true;
  if (!bundle.empty()) {
    X509_LOOKUP* file = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    loaded = X509_load_cert_crl_file(file, bundle.c_str(), X509_FILETYPE_PEM) > 0;
  }
  if (!folders.empty()) {
    std::string joined;
    for (const std::string& f : folders) joined += (joined.empty() ? "" : ":") + f;
    X509_LOOKUP* byDir = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    X509_LOOKUP_add_dir(byDir, joined.c_str(), X509_FILETYPE_PEM);
  }
  ERR_clear_error();
  std::vector<int> out;
  for (const auto& chain : pki().chains()) {
    out.push_back(loaded ? testing::verdict(store, chain) : bundleRefused);
  }
  X509_STORE_free(store);
  return out;
}

std::vector<int> ourVerdicts(const std::string& bundle, const std::vector<std::string>& folders) {
  ProcessTrust trust(base::Result<Sources>{{bundle, folders, bundle}, std::nullopt});
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  const bool attached = !trust.attach(ctx);
  std::vector<int> out;
  for (const auto& chain : pki().chains()) {
    out.push_back(attached ? testing::verdict(SSL_CTX_get_cert_store(ctx), chain) : bundleRefused);
  }
  SSL_CTX_free(ctx);
  return out;
}

// The layout's files under `dir`: the bundle's path (empty for none) and the folders'.
std::pair<std::string, std::vector<std::string>> build(const Layout& layout, const Scratch& dir) {
  std::string bundle;
  if (layout.bundle != nullptr) {
    bundle = dir.path + "/bundle.pem";
    make(bundle, layout.bundle);
  }
  std::vector<std::string> folders;
  for (size_t f = 0; f < layout.folders.size(); ++f) {
    folders.push_back(dir.path + "/folder" + std::to_string(f));
    EXPECT_EQ(mkdir(folders.back().c_str(), 0755), 0);
    for (const Entry& e : layout.folders[f]) make(folders.back() + "/" + entryName(e), e.content);
  }
  return {bundle, folders};
}

std::string shown(const std::vector<int>& v) {
  std::string out;
  for (int x : v) out += std::to_string(x) + " ";
  return out;
}

TEST(TrustOrder, EveryLayoutGivesOpenSslsVerdictInTheSystemToolsOrder) {
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.name);
    Scratch dir;
    const auto [bundle, folders] = build(layout, dir);
    const std::vector<int> reference = referenceVerdicts(bundle, folders);
    EXPECT_EQ(shown(ourVerdicts(bundle, folders)), shown(reference));
  }
}

// The cases the order is about, with the verdict on the leaf under A spelled out, so that the
// table above cannot agree with a reference that lost the point.
TEST(TrustOrder, TheBundlesCopyHolds) {
  const std::vector<std::pair<const char*, int>> expected = {
      {"distrust in the bundle, plain copy in the folder", X509_V_ERR_CERT_REJECTED},
      {"bundle B, folder A of the same subject", X509_V_ERR_CERT_SIGNATURE_FAILURE},
      {"bundle A, folder B of the same subject", 0},
      {"a rejected copy in the folder beside a good one in the bundle", 0},
      {"two folders, A in the first, B in the second", 0},
      {"the intermediate's entry also holding a distrusted A", 0},
  };
  for (const auto& [name, verdict] : expected) {
    SCOPED_TRACE(name);
    const Layout* layout = nullptr;
    for (const Layout& l : layouts()) {
      if (std::string(l.name) == name) layout = &l;
    }
    ASSERT_NE(layout, nullptr);
    Scratch dir;
    const auto [bundle, folders] = build(*layout, dir);
    EXPECT_EQ(ourVerdicts(bundle, folders)[0], verdict);  // chains()[0]: the leaf under A
  }
}

}  // namespace
}  // namespace tollcaller::trust
