// The byte classes the re-indent needs from a 64-byte block: fewer than the check's, so the
// AVX2 layout classifies with two nibble lookups instead of a comparison per byte value. Every
// classifier here must agree with the portable one (layout_kernel_test.cpp holds them to it).
#pragma once

#include <cstdint>
#include <cstring>

#include "json/block_scan.h"

namespace tollcaller::json::layout {

using Byte = unsigned char;

// One bit per byte of a block, bit i for byte i.
struct Masks {
  uint64_t quote = 0;       // '"'
  uint64_t backslash = 0;   // '\\'
  uint64_t structural = 0;  // { } [ ] , :
  uint64_t special = 0;     // < > & and 0xE2, which the printer escapes inside strings
  uint64_t blank = 0;       // bytes up to 0x20: outside a checked string, only white space
};

__attribute__((always_inline)) inline Masks fromRaw(const blocks::RawMasks& raw) {
  return Masks{raw.quote, raw.backslash, raw.structural, raw.special, raw.low};
}

// The portable classes, kept callable on every target so that they are tested everywhere.
inline Masks classifyPortable(const Byte* p) { return fromRaw(blocks::classifyPortable(p)); }

// The widest classifier the target has without a check at run time.
__attribute__((always_inline)) inline Masks classifyBaseline(const Byte* p) {
  return fromRaw(blocks::classify(p));
}

#ifdef TOLLCALLER_JSON_AVX2
namespace nibble {

// A byte's class bits are the AND of a lookup by its low half and one by its high half; each
// bit stands for one group of bytes that share a high half:
enum : uint8_t {
  comma = 1,       // 0x2C
  colon = 2,       // 0x3A
  bracket = 4,     // 0x5B 0x5D 0x7B 0x7D
  angle = 8,       // 0x3C 0x3E
  ampersand = 16,  // 0x26
  e2 = 32,         // 0xE2
  backslash = 128  // 0x5C: the top bit, which a byte mask reads off directly
};
inline constexpr uint8_t structural = comma | colon | bracket;
inline constexpr uint8_t special = angle | ampersand | e2;

// clang-format off
inline constexpr uint8_t byLow[16] = {
    0, 0, e2, 0, 0, 0, ampersand, 0,
    0, 0, colon, bracket, comma | angle | backslash, bracket, angle, 0};
inline constexpr uint8_t byHigh[16] = {
    0, 0, comma | ampersand, colon | angle, 0, bracket | backslash, 0, bracket,
    0, 0, 0, 0, 0, 0, e2, 0};
// clang-format on

inline uint64_t bits32(int movemask, unsigned shift) {
  return static_cast<uint64_t>(static_cast<uint32_t>(movemask)) << shift;
}

}  // namespace nibble

// Only code built for AVX2 may call this.
__attribute__((target("avx2"), always_inline)) inline Masks classifyAvx2(const Byte* p) {
  const __m128i lowTable = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibble::byLow));
  const __m128i highTable = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibble::byHigh));
  const __m256i byLow = _mm256_broadcastsi128_si256(lowTable);
  const __m256i byHigh = _mm256_broadcastsi128_si256(highTable);
  const __m256i nibbleBits = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
  const __m256i structuralBits = _mm256_set1_epi8(nibble::structural);
  const __m256i specialBits = _mm256_set1_epi8(nibble::special);
  const __m256i quote = _mm256_set1_epi8('"'), space = _mm256_set1_epi8(0x20);
  Masks m;
  uint64_t notStructural = 0, notSpecial = 0;
  for (unsigned i = 0; i < blocks::blockBytes; i += 32) {
    __m256i v;
    std::memcpy(&v, p + i, sizeof v);
    const __m256i low = _mm256_and_si256(v, nibbleBits);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibbleBits);
    const __m256i classes =
        _mm256_and_si256(_mm256_shuffle_epi8(byLow, low), _mm256_shuffle_epi8(byHigh, high));
    notStructural |= nibble::bits32(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(classes, structuralBits), zero)),
        i);
    notSpecial |= nibble::bits32(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(classes, specialBits), zero)), i);
    m.backslash |= nibble::bits32(_mm256_movemask_epi8(classes), i);
    m.quote |= nibble::bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, quote)), i);
    m.blank |=
        nibble::bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, space), v)), i);
  }
  m.structural = ~notStructural;
  m.special = ~notSpecial;
  return m;
}

// True when the block holds no quote, no backslash and nothing the printer escapes: inside a
// string, nothing in it needs a look, and it is told in a fifth of a classification's work.
__attribute__((target("avx2"), always_inline)) inline bool quietAvx2(const Byte* p) {
  const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\');
  const __m256i bit1 = _mm256_set1_epi8(0x02), angle = _mm256_set1_epi8('>');
  const __m256i ampersand = _mm256_set1_epi8('&'), e2 = _mm256_set1_epi8(static_cast<char>(0xE2));
  __m256i any = _mm256_setzero_si256();
  for (unsigned i = 0; i < blocks::blockBytes; i += 32) {
    __m256i v;
    std::memcpy(&v, p + i, sizeof v);
    // '<' and '>' differ only in bit 1.
    any = _mm256_or_si256(
        any, _mm256_or_si256(
                 _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
                 _mm256_or_si256(
                     _mm256_cmpeq_epi8(_mm256_or_si256(v, bit1), angle),
                     _mm256_or_si256(_mm256_cmpeq_epi8(v, ampersand), _mm256_cmpeq_epi8(v, e2)))));
  }
  return _mm256_testz_si256(any, any) != 0;
}
#endif

}  // namespace tollcaller::json::layout
