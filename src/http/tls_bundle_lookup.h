// A PEM bundle of trusted certificates, read only as far as a handshake needs. The first use
// reads the file and finds each certificate's subject name in its DER bytes, decoding nothing
// else; when verification asks for the issuers of a given name, only the certificates with
// that subject are decoded and put into the connection's store. Loading the whole bundle gives
// the store the same certificates for every name a chain can ask for, so the verdict is the same.
//
// A bundle this index does not cover completely (a revocation list, PEM headers, a block that
// does not read as a certificate) is loaded whole instead, exactly as libcurl loads one.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tollcaller::http {

class BundleLookup {
 public:
  explicit BundleLookup(std::string path);
  ~BundleLookup();
  BundleLookup(const BundleLookup&) = delete;
  BundleLookup& operator=(const BundleLookup&) = delete;

  // Whether this build can extend an OpenSSL store (built with OpenSSL).
  static bool available() noexcept;

  const std::string& path() const noexcept { return path_; }

  // Gives the store of an OpenSSL SSL_CTX this bundle. False when the bundle cannot be read
  // or holds no certificate, as libcurl refuses such a bundle.
  bool attach(void* sslContext) noexcept;

  // Certificates decoded so far, and certificates in the index (for tests).
  size_t decodedCount() const noexcept;
  size_t indexedCount() const noexcept { return entries_.size(); }
  // Whether the bundle went to the store whole because the index does not cover it.
  bool loadedWhole() const noexcept { return indexed_ && !complete_; }

  // Reads and indexes the file once; true when the index covers every block in it.
  bool index() noexcept;

  // Implementation details, reached from the lookup callback.
  struct Entry;
  int findIssuers(void* store, const void* name, void* result) noexcept;

 private:
  std::string path_;
  std::string text_;
  std::vector<std::unique_ptr<Entry>> entries_;
  bool indexed_ = false;
  bool complete_ = false;
};

}  // namespace tollcaller::http
