// The trust index reads a bundle as OpenSSL's whole loading reads it: for any bundle text, both
// refuse it or both give the same verdict on every chain of a fixed set, except where whole
// loading refuses it for a certificate only full decoding finds broken, which the index never
// had to decode (testing::indexKeepsWholeLoadingsVerdicts). The input
// is bundle text in which the tokens of trust_pki.h (@A@, @A-REJECT@, ...) stand for real
// certificates, so that mutations around and inside them reach the verdicts and not only the
// refusals.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "property.h"
#include "trust/bundle_index.h"
#include "trust_pki.h"

namespace {

using namespace tollcaller;

const testing::Pki& pki() {
  static const testing::Pki* made = new testing::Pki();  // kept to the end of the process
  return *made;
}

const std::string& scratchPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/tc-fuzz-bundle-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return std::string(pattern);
  }();
  return path;
}

std::string shown(const std::vector<int>& verdicts) {
  std::string out;
  for (int v : verdicts) out += std::to_string(v) + " ";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string bundle = pki().expand(std::string(fuzz::inputText(data, size)));
  const std::vector<int> whole = testing::wholeVerdicts(bundle, scratchPath(), pki().chains());

  std::vector<int> indexed;
  base::Result<std::shared_ptr<trust::BundleIndex>> index = trust::BundleIndex::fromText(bundle);
  for (const auto& chain : pki().chains()) {
    if (!index.ok()) {
      indexed.push_back(testing::bundleRefused);
      continue;
    }
    X509_STORE* store = X509_STORE_new();
    fuzz::require(!index.value->attachTo(store), "a bundle the index took attaches", bundle);
    indexed.push_back(testing::verdict(store, chain));
    X509_STORE_free(store);
  }
  if (!testing::indexKeepsWholeLoadingsVerdicts(
          indexed, whole, testing::decodableVerdicts(bundle, pki().chains()))) {
    fuzz::broken("the index's verdicts are whole loading's",
                 "index " + shown(indexed) + "whole " + shown(whole) + "bundle " + bundle);
  }
  return 0;
}
