// The block classifier for x86-64: SSE2, which every such processor has, and AVX2, chosen at run
// time (the program itself is built for the baseline).
#pragma once

#include <cstdint>
#include <cstring>

#include "json/block_masks.h"
#include "json/byte_scan.h"
#include "json/number_batch.h"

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
                colon = scan::splat(':'), bit5 = scan::splat(0x20), maxControl = scan::splat(0x1F);
  const __m128i angle = scan::splat('>'), bit1 = scan::splat(0x02), amp = scan::splat('&'),
                e2 = scan::splat(0xE2);
  const __m128i tab = scan::splat('\t'), lineFeed = scan::splat('\n'), ret = scan::splat('\r');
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
    const __m128i space =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, bit5), _mm_cmpeq_epi8(v, tab)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, lineFeed), _mm_cmpeq_epi8(v, ret)));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, maxControl), v);
    auto bits = [i](__m128i x) {
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << i;
    };
    m.quote |= bits(_mm_cmpeq_epi8(v, quote));
    m.backslash |= bits(_mm_cmpeq_epi8(v, backslash));
    m.structural |= bits(structural);
    m.low |= bits(low);
    m.special |= bits(special);
    m.space |= bits(space);
    m.control |= bits(control);
  }
  return m;
}
#endif

#ifdef TOLLCALLER_JSON_SSE2
__attribute__((always_inline)) inline NumberBytes numberBytesSse2(const Byte* p) {
  NumberBytes m;
  for (unsigned i = 0; i < blockBytes; i += 16) {
    const __m128i v = scan::loadBlock(p + i);
    const __m128i d = _mm_sub_epi8(v, scan::splat('0'));
    auto bits = [i](__m128i x) {
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << i;
    };
    m.digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(d, scan::splat(9)), d));
    m.zero |= bits(_mm_cmpeq_epi8(v, scan::splat('0')));
    m.minus |= bits(_mm_cmpeq_epi8(v, scan::splat('-')));
    m.plus |= bits(_mm_cmpeq_epi8(v, scan::splat('+')));
    m.dot |= bits(_mm_cmpeq_epi8(v, scan::splat('.')));
    m.exp |= bits(_mm_cmpeq_epi8(_mm_or_si128(v, scan::splat(0x20)), scan::splat('e')));
  }
  return m;
}
#endif

#ifdef TOLLCALLER_JSON_AVX2
inline uint64_t bits32(int movemask, unsigned shift) {
  return static_cast<uint64_t>(static_cast<uint32_t>(movemask)) << shift;
}

// The same classes from two 32-byte loads. Always inlined, so only code built for AVX2 may call
// it; classifyAvx2 below is the one callable from anywhere.
__attribute__((target("avx2"), always_inline)) inline RawMasks classifyAvx2Inline(const Byte* p) {
  RawMasks m;
  const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\'),
                open = _mm256_set1_epi8('{'), close = _mm256_set1_epi8('}'),
                comma = _mm256_set1_epi8(','), colon = _mm256_set1_epi8(':'),
                bit5 = _mm256_set1_epi8(0x20), angle = _mm256_set1_epi8('>'),
                bit1 = _mm256_set1_epi8(0x02), amp = _mm256_set1_epi8('&'),
                e2 = _mm256_set1_epi8(static_cast<char>(0xE2)), maxControl = _mm256_set1_epi8(0x1F),
                tab = _mm256_set1_epi8('\t'), lineFeed = _mm256_set1_epi8('\n'),
                ret = _mm256_set1_epi8('\r');
  for (unsigned i = 0; i < blockBytes; i += 32) {
    __m256i v;
    std::memcpy(&v, p + i, sizeof v);
    const __m256i folded = _mm256_or_si256(v, bit5);
    const __m256i structural = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(folded, open), _mm256_cmpeq_epi8(folded, close)),
        _mm256_or_si256(_mm256_cmpeq_epi8(v, comma), _mm256_cmpeq_epi8(v, colon)));
    const __m256i special =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v, bit1), angle),
                        _mm256_or_si256(_mm256_cmpeq_epi8(v, amp), _mm256_cmpeq_epi8(v, e2)));
    const __m256i low = _mm256_cmpeq_epi8(_mm256_min_epu8(v, bit5), v);
    const __m256i space =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, bit5), _mm256_cmpeq_epi8(v, tab)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(v, lineFeed), _mm256_cmpeq_epi8(v, ret)));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, maxControl), v);
    m.quote |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, quote)), i);
    m.backslash |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, backslash)), i);
    m.structural |= bits32(_mm256_movemask_epi8(structural), i);
    m.low |= bits32(_mm256_movemask_epi8(low), i);
    m.special |= bits32(_mm256_movemask_epi8(special), i);
    m.space |= bits32(_mm256_movemask_epi8(space), i);
    m.control |= bits32(_mm256_movemask_epi8(control), i);
  }
  return m;
}

// The classes the check reads (quote, backslash, structural, space, control; not low and special,
// which only the layout reads), structural bytes and white space from two lookups by the low and
// the high half of each byte, as the NEON classifier takes them (block_scan_neon.h).
__attribute__((target("avx2"), always_inline)) inline RawMasks classifyForCheckAvx2Inline(
    const Byte* p) {
  // clang-format off
  const __m256i byLow = _mm256_setr_epi8(8, 0, 0, 0, 0, 0, 0, 0, 0, 16, 20, 1, 2, 17, 0, 0,
                                         8, 0, 0, 0, 0, 0, 0, 0, 0, 16, 20, 1, 2, 17, 0, 0);
  const __m256i byHigh = _mm256_setr_epi8(16, 0, 10, 4, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                          16, 0, 10, 4, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
  // clang-format on
  const __m256i nibble = _mm256_set1_epi8(0x0F), structuralBits = _mm256_set1_epi8(7),
                spaceBits = _mm256_set1_epi8(24), zero = _mm256_setzero_si256(),
                quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\'),
                maxControl = _mm256_set1_epi8(0x1F);
  RawMasks m;
  for (unsigned i = 0; i < blockBytes; i += 32) {
    __m256i v;
    std::memcpy(&v, p + i, sizeof v);
    const __m256i classes = _mm256_and_si256(
        _mm256_shuffle_epi8(byLow, _mm256_and_si256(v, nibble)),
        _mm256_shuffle_epi8(byHigh, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
    const int structural =
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(classes, structuralBits), zero));
    const int space =
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(classes, spaceBits), zero));
    m.structural |= bits32(~structural, i);
    m.space |= bits32(~space, i);
    m.quote |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, quote)), i);
    m.backslash |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, backslash)), i);
    m.control |=
        bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, maxControl), v)), i);
  }
  return m;
}

// True when 64 bytes hold no quote, backslash or control byte: the middle of a long string.
__attribute__((target("avx2"), always_inline)) inline bool quietAvx2Inline(const Byte* p) {
  const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\'),
                maxControl = _mm256_set1_epi8(0x1F);
  __m256i any = _mm256_setzero_si256();
  for (unsigned i = 0; i < blockBytes; i += 32) {
    __m256i v;
    std::memcpy(&v, p + i, sizeof v);
    any = _mm256_or_si256(
        any, _mm256_or_si256(
                 _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
                 _mm256_cmpeq_epi8(_mm256_min_epu8(v, maxControl), v)));
  }
  return _mm256_testz_si256(any, any) != 0;
}

__attribute__((target("avx2"), always_inline)) inline NumberBytes numberBytesAvx2Inline(
    const Byte* p) {
  const __m256i zeroDigit = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9),
                minus = _mm256_set1_epi8('-'), plus = _mm256_set1_epi8('+'),
                dot = _mm256_set1_epi8('.'), bit5 = _mm256_set1_epi8(0x20),
                e = _mm256_set1_epi8('e');
  NumberBytes m;
  for (unsigned i = 0; i < blockBytes; i += 32) {
    __m256i v;
    std::memcpy(&v, p + i, sizeof v);
    const __m256i d = _mm256_sub_epi8(v, zeroDigit);
    m.digit |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d)), i);
    m.zero |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zeroDigit)), i);
    m.minus |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, minus)), i);
    m.plus |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, plus)), i);
    m.dot |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, dot)), i);
    m.exp |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(v, bit5), e)), i);
  }
  return m;
}

__attribute__((target("avx2"))) inline RawMasks classifyAvx2(const Byte* p) {
  return classifyAvx2Inline(p);
}
__attribute__((target("avx2"))) inline RawMasks classifyForCheckAvx2(const Byte* p) {
  return classifyForCheckAvx2Inline(p);
}
__attribute__((target("avx2"))) inline bool quietAvx2(const Byte* p) { return quietAvx2Inline(p); }
__attribute__((target("avx2"))) inline NumberBytes numberBytesAvx2(const Byte* p) {
  return numberBytesAvx2Inline(p);
}

inline bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have;
}
#endif

}  // namespace tollcaller::json::blocks
