#include "trust/trust.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tollcaller::trust {
namespace {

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
  std::string put(const std::string& name, const std::string& content = "x\n") const {
    size_t pos = 1;
    while ((pos = name.find('/', pos)) != std::string::npos) {
      mkdir((path + name.substr(0, pos)).c_str(), 0755);
      ++pos;
    }
    std::ofstream(path + name) << content;
    return path + name;
  }
  std::string path;
};

const std::vector<std::string> systemBundles = {"/etc/ssl/certs/ca-certificates.crt",
                                                "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
                                                "/etc/pki/tls/certs/ca-bundle.crt",
                                                "/etc/ssl/ca-bundle.pem",
                                                "/etc/pki/tls/cacert.pem",
                                                "/etc/ssl/cert.pem"};

TEST(TrustSources, TheFirstSystemBundleInAFixedOrder) {
  for (size_t first = 0; first < systemBundles.size(); ++first) {
    SCOPED_TRACE(systemBundles[first]);
    ScratchRoot root;
    for (size_t i = first; i < systemBundles.size(); ++i) root.put(systemBundles[i]);
    const base::Result<Sources> s = chooseSources(nullptr, nullptr, root.path);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.value.bundle, root.path + systemBundles[first]);
    EXPECT_EQ(s.value.folders, std::vector<std::string>());
  }
}

TEST(TrustSources, HashedFoldersAndTheBundleTogether) {
  ScratchRoot root;
  const base::Result<Sources> none = chooseSources(nullptr, nullptr, root.path);
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error->message().find("no trust store found"), std::string::npos);

  // A folder without hashed entries is no hashed folder.
  root.put("/etc/ssl/certs/README.0");
  ASSERT_FALSE(chooseSources(nullptr, nullptr, root.path).ok());

  root.put("/etc/ssl/certs/1a2b3c4d.0");
  root.put("/etc/pki/tls/certs/0badcafe.1");
  root.put("/etc/ssl/certs/ca-certificates.crt");
  const base::Result<Sources> both = chooseSources(nullptr, nullptr, root.path);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both.value.folders, (std::vector<std::string>{root.path + "/etc/ssl/certs",
                                                          root.path + "/etc/pki/tls/certs"}));
  EXPECT_EQ(both.value.bundle, root.path + "/etc/ssl/certs/ca-certificates.crt");
}

TEST(TrustSources, VariablesAreTheWholeTrust) {
  ScratchRoot root;
  root.put("/etc/ssl/certs/1a2b3c4d.0");
  root.put("/etc/ssl/certs/ca-certificates.crt");
  const std::string mine = root.put("/mine.pem");
  const std::string hashed = root.put("/hashed/1a2b3c4d.0");
  const std::string hashedDir = root.path + "/hashed";

  const base::Result<Sources> file = chooseSources(mine.c_str(), nullptr, root.path);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.value.bundle, mine);
  EXPECT_TRUE(file.value.folders.empty());
  EXPECT_EQ(file.value.bundleNamed, "SSL_CERT_FILE=\"" + mine + "\"");

  const base::Result<Sources> dir =
      chooseSources("", (hashedDir + "::" + hashedDir).c_str(), root.path);
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir.value.bundle, "");
  EXPECT_EQ(dir.value.folders, (std::vector<std::string>{hashedDir, hashedDir}));
}

TEST(TrustSources, AnUnusableVariableIsAnErrorNamingIt) {
  ScratchRoot root;
  root.put("/etc/ssl/certs/ca-certificates.crt");
  const std::string mine = root.put("/mine.pem");
  const std::string fifo = root.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = root.path + "/empty";
  mkdir(empty.c_str(), 0755);
  struct Case {
    const char* name;
    const char* file;
    const char* dir;
    std::string message;
  };
  const std::string missing = root.path + "/missing.pem";
  const std::vector<Case> cases = {
      {"a missing bundle", missing.c_str(), nullptr,
       "cannot use SSL_CERT_FILE=\"" + missing + "\" as trust: No such file or directory"},
      {"a folder for the bundle", root.path.c_str(), nullptr,
       "cannot use SSL_CERT_FILE=\"" + root.path + "\" as trust: is a directory"},
      {"a FIFO for the bundle", fifo.c_str(), nullptr,
       "cannot use SSL_CERT_FILE=\"" + fifo + "\" as trust: not a regular file"},
      {"a file for the folder", nullptr, mine.c_str(),
       "cannot use SSL_CERT_DIR=\"" + mine + "\" as trust: " + mine + ": not a directory"},
      {"a missing folder", nullptr, missing.c_str(),
       "cannot use SSL_CERT_DIR=\"" + missing + "\" as trust: " + missing +
           ": No such file or directory"},
      {"a folder without hashed entries", nullptr, empty.c_str(),
       "cannot use SSL_CERT_DIR=\"" + empty +
           "\" as trust: no hashed certificate entries (make them with openssl rehash)"},
      {"a good bundle beside a bad folder", mine.c_str(), missing.c_str(),
       "cannot use SSL_CERT_DIR=\"" + missing + "\" as trust: " + missing +
           ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Result<Sources> s = chooseSources(c.file, c.dir, root.path);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error->message(), c.message);
  }
  if (geteuid() != 0) {  // root reads a file of mode 000 all the same
    chmod(mine.c_str(), 0);
    const base::Result<Sources> s = chooseSources(mine.c_str(), nullptr, root.path);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error->message(),
              "cannot use SSL_CERT_FILE=\"" + mine + "\" as trust: Permission denied");
  }
}

// A system bundle that is there but cannot be used fails, as it fails the system's own tools;
// only a missing one leaves the folder alone.
TEST(TrustSources, AnUnusableSystemBundleIsAnErrorNamingIt) {
  const std::string bundle = "/etc/ssl/certs/ca-certificates.crt";
  struct Case {
    const char* name;
    const char* linkTo;  // the bundle's name is a link to this; null: a directory there
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a directory", nullptr, "is a directory"},
      {"a link leading nowhere", "/nonexistent/bundle.pem", "No such file or directory"},
      {"a device", "/dev/null", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchRoot root;
    root.put("/etc/ssl/certs/1a2b3c4d.0");
    const std::string path = root.path + bundle;
    if (c.linkTo == nullptr) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    } else {
      ASSERT_EQ(symlink(c.linkTo, path.c_str()), 0);
    }
    const base::Result<Sources> s = chooseSources(nullptr, nullptr, root.path);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error->message(),
              "cannot use the system's certificate bundle " + path + ": " + c.reason);
  }
  ScratchRoot folderOnly;
  folderOnly.put("/etc/ssl/certs/1a2b3c4d.0");
  const base::Result<Sources> s = chooseSources(nullptr, nullptr, folderOnly.path);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value.bundle, "");
}

}  // namespace
}  // namespace tollcaller::trust
