// A PEM bundle of trusted certificates, decoded only as far as a handshake needs.
//
// The file is framed by OpenSSL's own PEM reader, block by block, exactly as loading it whole
// reads it, so the blocks the index holds are the blocks whole loading would act on. Each
// certificate block is checked to decode the way whole loading decodes it ("CERTIFICATE" and
// "X509 CERTIFICATE" without trust settings, "TRUSTED CERTIFICATE" with them), and its subject
// is kept; the certificate itself is decoded for real only when verification asks for that
// subject, and only then put into the connection's store. A file whole loading refuses is
// refused here, with the same reason.
//
// Blocks the index does not model (a revocation list, a key, an unknown label, a block with PEM
// headers) make the bundle go to the store whole: the verdict is then whole loading's by
// definition, only without the laziness.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace tollcaller::trust {

class BundleIndex {
 public:
  // The index of a bundle's bytes; an error where whole loading would refuse the file.
  static base::Result<std::shared_ptr<BundleIndex>> fromText(const std::string& text);
  ~BundleIndex();
  BundleIndex(const BundleIndex&) = delete;
  BundleIndex& operator=(const BundleIndex&) = delete;

  // Gives an OpenSSL X509_STORE this bundle: a lookup by subject, or the whole content.
  base::MaybeError attachTo(void* store);

  size_t indexedCount() const noexcept { return entries_.size(); }
  size_t decodedCount() const noexcept;
  // Whether the bundle goes to stores whole because the index does not model all of it.
  bool loadedWhole() const noexcept { return whole_ != nullptr; }

  struct Entry;
  struct Whole;
  // Reached from the lookup callback.
  int findIssuers(void* store, const void* name, void* result) noexcept;

 private:
  BundleIndex() = default;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::unique_ptr<Whole> whole_;
};

}  // namespace tollcaller::trust
