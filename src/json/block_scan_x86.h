// The block classifier for x86-64: SSE2, which every such processor has. (The re-indent's AVX2
// classes, chosen at run time, are its own: layout_classify.h.)
#pragma once

#include <cstdint>
#include <cstring>

#include "json/block_masks.h"
#include "json/byte_scan.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TOLLCALLER_JSON_AVX2 1
#endif

namespace tollcaller::json::blocks {

#ifdef TOLLCALLER_JSON_SSE2
__attribute__((always_inline)) inline RawMasks classifySse2(const Byte* p) {
  RawMasks m;
  const __m128i quote = scan::splat('"'), backslash = scan::splat('\\');
  const __m128i open = scan::splat('{'), close = scan::splat('}'), comma = scan::splat(','),
                colon = scan::splat(':'), bit5 = scan::splat(0x20);
  const __m128i angle = scan::splat('>'), bit1 = scan::splat(0x02), amp = scan::splat('&'),
                e2 = scan::splat(0xE2);
  for (unsigned i = 0; i < blockBytes; i += 16) {
    const __m128i v = scan::loadBlock(p + i);
    // '[' and ']' differ from '{' and '}' only in bit 5, '<' from '>' only in bit 1.
    const __m128i folded = _mm_or_si128(v, bit5);
    const __m128i structural =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, colon)));
    const __m128i special =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, bit1), angle),
                     _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, e2)));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, bit5), v);
    auto bits = [i](__m128i x) {
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << i;
    };
    m.quote |= bits(_mm_cmpeq_epi8(v, quote));
    m.backslash |= bits(_mm_cmpeq_epi8(v, backslash));
    m.structural |= bits(structural);
    m.low |= bits(low);
    m.special |= bits(special);
  }
  return m;
}
#endif

}  // namespace tollcaller::json::blocks
