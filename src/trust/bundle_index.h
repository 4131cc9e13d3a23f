// A PEM bundle of trusted certificates, decoded only as far as a handshake needs.
//
// The file is framed as OpenSSL's own PEM reader frames it when loading it whole, so the blocks
// the index holds are the blocks whole loading would act on: by the reader itself, block by
// block, except for a text of the one plain shape the system's tools write, framed here at a
// fraction of the cost (frameCanonically in bundle_index.cpp). Of each
// certificate block ("CERTIFICATE" and "X509 CERTIFICATE" without trust settings, "TRUSTED
// CERTIFICATE" with them) only the subject name is decoded, from its own bytes; the certificate
// itself is decoded, as whole loading decodes it, only when verification asks for that subject,
// and only then put into the connection's store. A block whose frame leads to no subject name is
// refused with whole loading's reason. One whose name decodes but whose certificate does not
// (whole loading refuses such a file) is found when its subject is asked for, and from then on
// the bundle answers nothing: a chain through it fails, where whole loading fails every chain.
//
// Blocks the index does not model (a revocation list, a key, an unknown label, a block with PEM
// headers) make the bundle go to the store whole: the verdict is then whole loading's by
// definition, only without the laziness.
#pragma once

#include <chrono>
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
  // Puts the bundle's certificates of this subject (an X509_NAME) into an X509_STORE, in file
  // order; false when it has none. A store that takes certificates of a subject from elsewhere
  // must first take the bundle's, so that the bundle's copy and its trust settings come first.
  bool addSubject(void* store, const void* name) noexcept;

  // Time spent decoding certificates for verification so far.
  std::chrono::steady_clock::duration decodingTime() const noexcept { return decodingTime_; }

 private:
  BundleIndex() = default;
  bool addSubjectOrThrow(void* store, const void* name);
  // Adds a certificate block's entry, or sets `refused` to whole loading's reason for it.
  void take(std::string der, bool trusted, base::MaybeError& refused);
  std::vector<std::unique_ptr<Entry>> entries_;
  std::unique_ptr<Whole> whole_;
  bool broken_ = false;
  std::chrono::steady_clock::duration decodingTime_{};
};

}  // namespace tollcaller::trust
