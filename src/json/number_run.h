// An array of numbers checked a 64-byte block at a time: every number of the block by one set
// of tests on the block's byte masks, instead of one window per number (byte_scan.h), for the
// byte-by-byte check's loop over the elements of such an array.
#pragma once

#include <cstdint>
#include <cstring>

#include "json/byte_scan.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tollcaller::json::scan {

// A run of numbers, each followed by a comma, read from one 64-byte block: the array of numbers
// checked a block at a time instead of one window per number. One bit per byte of the block.
struct NumberRunMasks {
  uint64_t digit, zero, minus, plus, dot, exp, comma;
};

// The token at p (a number's first byte) and the ones after it up to the last comma before the
// first byte that is neither a number's nor a comma: when every one of them is one sound number
// (-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, each rule one test over all of them), the bytes
// they take with their commas (the offset of the next token); otherwise 0, and the checker takes
// them one by one, which finds the same ends and the exact error.
inline unsigned numberRunFromMasks(const NumberRunMasks& m) {
  const uint64_t number = m.digit | m.minus | m.plus | m.dot | m.exp;
  const uint64_t other = ~(number | m.comma);
  const uint64_t commas = m.comma & ((other & (0 - other)) - 1);  // those before any other byte
  if (commas == 0) return 0;
  const unsigned last = 63u - static_cast<unsigned>(__builtin_clzll(commas));
  const uint64_t in = last == 63 ? ~uint64_t{0} : (uint64_t{2} << last) - 1;
  const uint64_t starts = (1u | (commas << 1)) & in;
  const uint64_t digit = m.digit & in, minus = m.minus & in, plus = m.plus & in;
  const uint64_t dot = m.dot & in, exp = m.exp & in;
  uint64_t bad = starts & commas;  // an empty token
  const uint64_t signed_ = (starts & minus) << 1;
  const uint64_t integer = (starts & digit) | signed_;
  bad |= signed_ & ~digit;
  // Adding a part's first bit carries through its digits to the byte after them.
  const uint64_t intEnd = (integer + digit) & ~digit;
  bad |= integer & m.zero & (digit >> 1);  // no digit after a leading zero
  bad |= dot & ~intEnd;
  const uint64_t fraction = dot << 1;
  bad |= fraction & ~digit;
  const uint64_t fracEnd = ((fraction & digit) + digit) & ~digit;
  bad |= exp & ~(intEnd | fracEnd);
  const uint64_t afterExp = exp << 1;
  const uint64_t sign = (minus | plus) & afterExp;
  const uint64_t expDigits = (afterExp & ~sign) | (sign << 1);
  bad |= expDigits & ~digit;
  bad |= (minus & ~(starts | afterExp)) | (plus & ~afterExp);
  return bad == 0 ? last + 1 : 0;
}

// The masks a byte at a time: the portable way, and the reference the vector ones are tested
// against.
inline NumberRunMasks numberRunMasksPortable(const Byte* p) {
  NumberRunMasks m{0, 0, 0, 0, 0, 0, 0};
  for (unsigned i = 0; i < 64; ++i) {
    const Byte c = p[i];
    const uint64_t bit = uint64_t{1} << i;
    if (isDigitByte(c)) m.digit |= bit;
    if (c == '0') m.zero |= bit;
    if (c == '-') m.minus |= bit;
    if (c == '+') m.plus |= bit;
    if (c == '.') m.dot |= bit;
    if ((c | 0x20) == 'e') m.exp |= bit;
    if (c == ',') m.comma |= bit;
  }
  return m;
}

#ifdef TOLLCALLER_JSON_SSE2
// The masks of a block, four windows of 16 bytes; digits by one signed compare ('0' to '9'
// moved to the bottom of the signed range).
inline NumberRunMasks numberRunMasks(const Byte* p) {
  NumberRunMasks m{0, 0, 0, 0, 0, 0, 0};
  for (unsigned i = 0; i < 4; ++i) {
    const __m128i v = loadBlock(p + 16 * i);
    auto bits = [i](__m128i x) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(x))) << (16 * i);
    };
    m.digit |= bits(_mm_cmplt_epi8(_mm_add_epi8(v, splat(0x50)), splat(0x80 + 10)));
    m.zero |= bits(_mm_cmpeq_epi8(v, splat('0')));
    m.minus |= bits(_mm_cmpeq_epi8(v, splat('-')));
    m.plus |= bits(_mm_cmpeq_epi8(v, splat('+')));
    m.dot |= bits(_mm_cmpeq_epi8(v, splat('.')));
    m.exp |= bits(_mm_cmpeq_epi8(_mm_or_si128(v, splat(0x20)), splat('e')));
    m.comma |= bits(_mm_cmpeq_epi8(v, splat(',')));
  }
  return m;
}

#if defined(__x86_64__) && defined(__GNUC__)
inline uint64_t bits32(int movemask, unsigned shift) {
  return static_cast<uint64_t>(static_cast<uint32_t>(movemask)) << shift;
}

// The same masks from two 32-byte windows, for processors that have AVX2 (chosen at run time:
// the program is built for the baseline). Out of line, as code built for AVX2 must be.
__attribute__((target("avx2"), noinline)) inline NumberRunMasks numberRunMasksAvx2(const Byte* p) {
  NumberRunMasks m{0, 0, 0, 0, 0, 0, 0};
  const __m256i bottom = _mm256_set1_epi8(0x50), lastDigit = _mm256_set1_epi8(-128 + 10);
  const __m256i zero = _mm256_set1_epi8('0'), minus = _mm256_set1_epi8('-'),
                plus = _mm256_set1_epi8('+'), dot = _mm256_set1_epi8('.'),
                bit5 = _mm256_set1_epi8(0x20), e = _mm256_set1_epi8('e'),
                comma = _mm256_set1_epi8(',');
  for (unsigned i = 0; i < 64; i += 32) {
    __m256i v;
    std::memcpy(&v, p + i, sizeof v);
    const __m256i digit = _mm256_cmpgt_epi8(lastDigit, _mm256_add_epi8(v, bottom));
    m.digit |= bits32(_mm256_movemask_epi8(digit), i);
    m.zero |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero)), i);
    m.minus |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, minus)), i);
    m.plus |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, plus)), i);
    m.dot |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, dot)), i);
    m.exp |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(v, bit5), e)), i);
    m.comma |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, comma)), i);
  }
  return m;
}

inline bool numberRunsWithAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have;
}
#else
inline NumberRunMasks numberRunMasksAvx2(const Byte* p) { return numberRunMasks(p); }
inline bool numberRunsWithAvx2() { return false; }
#endif

// Whether numberRun is worth a try: here it is a few vector compares per number.
inline constexpr bool numberRunsInBlocks = true;
inline unsigned numberRun(const Byte* p) {
  return numberRunFromMasks(numberRunsWithAvx2() ? numberRunMasksAvx2(p) : numberRunMasks(p));
}
#else
// A byte at a time the masks cost more than the windows they would save.
inline constexpr bool numberRunsInBlocks = false;
inline unsigned numberRun(const Byte* p) { return numberRunFromMasks(numberRunMasksPortable(p)); }
#endif

}  // namespace tollcaller::json::scan
