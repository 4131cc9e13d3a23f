// Classifying a JSON document 64 bytes at a time. Each block yields one bit per byte for the
// byte classes the passes care about, and the bytes that lie inside strings are worked out for
// the whole block at once (escaped quotes excluded) by carrying two bits from block to block.
// The passes then visit only the flagged bytes and treat the runs between them as wholes.
//
// SSE2 where the target has it; a table lookup per byte everywhere else (and always callable,
// so it is tested on every target).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "json/byte_scan.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tollcaller::json::blocks {

using Byte = unsigned char;

inline constexpr size_t blockBytes = 64;

// One bit per byte of a block, bit i for byte i.
struct RawMasks {
  uint64_t quote = 0;       // '"'
  uint64_t backslash = 0;   // '\\'
  uint64_t structural = 0;  // { } [ ] , :
  uint64_t low = 0;         // bytes up to 0x20: white space, and control bytes
  uint64_t special = 0;     // < > & and 0xE2, which the printer escapes inside strings
};

enum : uint8_t {
  quoteBit = 1,
  backslashBit = 2,
  structuralBit = 4,
  lowBit = 8,
  specialBit = 16
};

inline constexpr struct ClassTable {
  uint8_t bits[256];
  constexpr ClassTable() : bits() {
    for (int c = 0; c <= 0x20; ++c) bits[c] = lowBit;
    bits[static_cast<unsigned char>('"')] = quoteBit;
    bits[static_cast<unsigned char>('\\')] = backslashBit;
    for (char c : {'{', '}', '[', ']', ',', ':'})
      bits[static_cast<unsigned char>(c)] = structuralBit;
    for (char c : {'<', '>', '&'}) bits[static_cast<unsigned char>(c)] = specialBit;
    bits[0xE2] = specialBit;
  }
} classTable{};

inline RawMasks classifyPortable(const Byte* p) {
  RawMasks m;
  for (unsigned i = 0; i < blockBytes; ++i) {
    const uint64_t b = classTable.bits[p[i]];
    m.quote |= (b & quoteBit) << i;
    m.backslash |= ((b & backslashBit) >> 1) << i;
    m.structural |= ((b & structuralBit) >> 2) << i;
    m.low |= ((b & lowBit) >> 3) << i;
    m.special |= ((b & specialBit) >> 4) << i;
  }
  return m;
}

#ifdef TOLLCALLER_JSON_SSE2
inline RawMasks classify(const Byte* p) {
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
#else
inline RawMasks classify(const Byte* p) { return classifyPortable(p); }
#endif

// The same classes from two 32-byte loads, for x86-64 processors that have AVX2 (chosen at run
// time: the program itself is built for the baseline).
#if defined(__x86_64__) && defined(__GNUC__)
#define TOLLCALLER_JSON_AVX2 1

inline uint64_t bits32(int movemask, unsigned shift) {
  return static_cast<uint64_t>(static_cast<uint32_t>(movemask)) << shift;
}

__attribute__((target("avx2"))) inline RawMasks classifyAvx2(const Byte* p) {
  RawMasks m;
  const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\'),
                open = _mm256_set1_epi8('{'), close = _mm256_set1_epi8('}'),
                comma = _mm256_set1_epi8(','), colon = _mm256_set1_epi8(':'),
                bit5 = _mm256_set1_epi8(0x20), angle = _mm256_set1_epi8('>'),
                bit1 = _mm256_set1_epi8(0x02), amp = _mm256_set1_epi8('&'),
                e2 = _mm256_set1_epi8(static_cast<char>(0xE2));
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
    m.quote |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, quote)), i);
    m.backslash |= bits32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, backslash)), i);
    m.structural |= bits32(_mm256_movemask_epi8(structural), i);
    m.low |= bits32(_mm256_movemask_epi8(low), i);
    m.special |= bits32(_mm256_movemask_epi8(special), i);
  }
  return m;
}

inline bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have;
}
#endif

// Bit i set when bits 0..i of x hold an odd number of ones.
inline uint64_t prefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// What a block means once the blocks before it are known.
struct Masks {
  RawMasks raw;
  uint64_t escaped = 0;   // bytes right after a backslash that escapes them
  uint64_t quote = 0;     // quotes that open or close a string
  uint64_t inString = 0;  // from an opening quote up to (not including) its closing quote
};

// Carries the string state across blocks; feed it the blocks of one document in order.
class Scanner {
 public:
  // A stretch of a document may start inside a string (never right after a backslash).
  explicit Scanner(bool inString = false) : inString_(inString ? ~uint64_t{0} : 0) {}

  Masks next(const Byte* block) { return next(classify(block)); }

  __attribute__((always_inline)) Masks next(const RawMasks& raw) {
    Masks m;
    m.raw = raw;
    m.escaped = escapedBy(raw.backslash);
    m.quote = raw.quote & ~m.escaped;
    m.inString = prefixXor(m.quote) ^ inString_;
    inString_ = static_cast<uint64_t>(static_cast<int64_t>(m.inString) >> 63);
    return m;
  }

 private:
  // A backslash escapes the byte after it unless it is itself escaped: in each run of
  // backslashes the escaping ones are those at an even distance from the run's start, so the
  // escaped bytes are those at an odd distance, up to one past the run's end. Which positions
  // those are depends on whether the run starts at an even or an odd position:
  // - a run starting at an even position escapes the odd positions of (run shifted by one);
  // - a run starting at an odd position escapes the even ones.
  // Adding a run's start bit to the run (the carry) clears the whole of an odd-start run and
  // leaves one bit past its end; even-start runs are not added to, so they stay. Shifted by one,
  // what remains marks the bytes after the even-start runs, and XOR with the even positions
  // turns those to the odd positions while the cleared odd-start runs keep the even ones.
  // Masking with "follows a backslash" keeps only bytes right after a run.
  //
  // A worked example on 16 bytes, bit i printed as the i-th character (text order):
  //   text           a\"b\\\\"c\\\"d\  (16 bytes; the last one is a backslash)
  //   backslash      .1..1111..111..1
  //   followsEscape  ..1..1111..111..     backslash << 1
  //   oddStarts      .1.............1     the runs at 1 and 15; those at 4 and 10 are even
  //   evenSeries     ..1.1111..111...     oddStarts + backslash: run 1 carried to 2, 15 out
  //   invert         ...1.1111..111..     evenSeries << 1
  //   even ^ invert 1.1111.1..11.11.
  //   escaped        ..1..1.1...1.1..     & followsEscape: the quotes at 2 and 13, not at 8
  // The carry out of the top bit (the run at 15) says the next block's first byte is escaped.
  uint64_t escapedBy(uint64_t backslash) {
    constexpr uint64_t even = 0x5555555555555555ull;
    backslash &= ~escapedNext_;
    const uint64_t followsEscape = backslash << 1 | escapedNext_;
    const uint64_t oddStarts = backslash & ~even & ~followsEscape;
    uint64_t evenSeries = 0;
    const bool carry = __builtin_add_overflow(oddStarts, backslash, &evenSeries);
    escapedNext_ = carry ? 1 : 0;
    const uint64_t invert = evenSeries << 1;
    return (even ^ invert) & followsEscape;
  }

  uint64_t escapedNext_ = 0;
  uint64_t inString_ = 0;
};

// Index of the lowest set bit of a non-zero mask.
inline unsigned lowest(uint64_t mask) { return static_cast<unsigned>(__builtin_ctzll(mask)); }

}  // namespace tollcaller::json::blocks
