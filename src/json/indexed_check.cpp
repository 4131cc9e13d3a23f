// The entry points of the indexed check, built once for the baseline and once for AVX2, chosen
// at run time. In a file of its own, apart from the byte-by-byte check: the helpers they share
// are then inlined into that check as before.
#include "json/indexed_check.h"

#include "json/block_scan.h"
#include "json/syntax.h"

namespace tollcaller::json {
namespace {

using detail::Byte;

struct BaselineClassifier {
  __attribute__((always_inline)) static blocks::RawMasks classify(const Byte* p) {
    return blocks::classify(p);
  }
  __attribute__((always_inline)) static bool quiet(const Byte* p) { return blocks::quiet(p); }
  __attribute__((always_inline)) static blocks::NumberBytes numbers(const Byte* p) {
    return blocks::numberBytes(p);
  }
};

template <class In>
base::MaybeError indexedBaseline(const Byte* p, In& in, detail::Marker& marker,
                                 detail::Nesting& nesting) {
  return detail::indexedCheck<BaselineClassifier>(p, in, marker, nesting);
}

#ifdef TOLLCALLER_JSON_AVX2
struct Avx2Classifier {
  __attribute__((target("avx2"))) static blocks::RawMasks classify(const Byte* p) {
    return blocks::classifyForCheckAvx2Inline(p);
  }
  __attribute__((target("avx2"))) static bool quiet(const Byte* p) {
    return blocks::quietAvx2Inline(p);
  }
  __attribute__((target("avx2"))) static blocks::NumberBytes numbers(const Byte* p) {
    return blocks::numberBytesAvx2Inline(p);
  }
};

template <class In>
// Flattened: the classifier is built for AVX2, and only code built for AVX2 may take it inline.
__attribute__((target("avx2"), noinline, flatten)) base::MaybeError indexedAvx2(
    const Byte* p, In& in, detail::Marker& marker, detail::Nesting& nesting) {
  return detail::indexedCheck<Avx2Classifier>(p, in, marker, nesting);
}
#endif

template <class In>
base::MaybeError checkIndexed(const Byte* p, In& in, Checkpoints* marks) {
  detail::Marker marker(p, marks);
  detail::Nesting nesting;
#ifdef TOLLCALLER_JSON_AVX2
  if (blocks::haveAvx2()) return indexedAvx2(p, in, marker, nesting);
#endif
  return indexedBaseline(p, in, marker, nesting);
}

}  // namespace

base::MaybeError checkSyntaxIndexed(std::string_view body, Checkpoints* marks) {
  const auto* p = reinterpret_cast<const Byte*>(body.data());
  detail::WholeBody in{p + body.size()};
  return checkIndexed(p, in, marks);
}

base::MaybeError checkSyntaxIndexed(const char* base, ArrivingBytes& bytes, Checkpoints* marks) {
  const auto* p = reinterpret_cast<const Byte*>(base);
  detail::ArrivingBody in{p, p + bytes.more(0), bytes};
  return checkIndexed(p, in, marks);
}

}  // namespace tollcaller::json
