// Bulk skipping for the syntax check and the reader: over the ordinary bytes of a JSON string,
// which are most of the bytes in the bodies this client sees, and over the digits of a number;
// and a short number settled from one window by counting its digits.
// Sixteen bytes at a time with SSE2 where the target has it, eight at a time in a
// general-purpose register everywhere else. (The printer classifies whole 64-byte blocks
// instead: block_scan.h.)
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TOLLCALLER_JSON_SSE2 1
#endif

namespace tollcaller::json::scan {

using Byte = unsigned char;

// Per-byte tests on a 64-bit word, each exact for every byte (no borrow from a neighbour), so
// the first flagged byte is the first matching byte in either byte order.
constexpr uint64_t ones = 0x0101010101010101ull;
constexpr uint64_t high = 0x8080808080808080ull;
constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;

// High bit of each byte set where the byte equals b.
inline uint64_t wordEq(uint64_t x, Byte b) {
  const uint64_t z = x ^ (ones * b);
  return ~(((z & low7) + low7) | z) & high;
}

// High bit of each byte set where the byte is below 0x20.
inline uint64_t wordBelowSpace(uint64_t x) { return ~(((x & low7) + ones * 0x60) | x) & high; }

inline uint64_t loadWord(const Byte* p) {
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// Index (0 to 7) of the first flagged byte of a non-zero mask from wordEq and friends.
inline unsigned firstFlagged(uint64_t mask) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<unsigned>(__builtin_clzll(mask)) / 8;
#else
  return static_cast<unsigned>(__builtin_ctzll(mask)) / 8;
#endif
}

// The portable scanners, kept callable on every target so that they are tested everywhere.

// First byte in [p, end) that is '"', '\\' or below 0x20, or end.
inline const Byte* skipCheckedPortable(const Byte* p, const Byte* end) {
  while (end - p >= 8) {
    const uint64_t x = loadWord(p);
    const uint64_t m = wordEq(x, '"') | wordEq(x, '\\') | wordBelowSpace(x);
    if (m != 0) return p + firstFlagged(m);
    p += 8;
  }
  while (p < end && *p != '"' && *p != '\\' && *p >= 0x20) ++p;
  return p;
}

inline bool isDigitByte(Byte c) { return static_cast<unsigned>(c - '0') < 10u; }

// One bit per byte of the 16 from p that is '"', '\\' or below 0x20.
inline unsigned checkedBytesPortable(const Byte* p) {
  unsigned m = 0;
  for (unsigned i = 0; i < 16; ++i) {
    m |= static_cast<unsigned>(p[i] == '"' || p[i] == '\\' || p[i] < 0x20) << i;
  }
  return m;
}

// High bit of each byte set where the byte is not an ASCII digit: y = x ^ '0' is below 10
// exactly for digits, and adding 0x76 to its low seven bits reaches the high bit exactly at 10.
inline uint64_t wordNotDigit(uint64_t x) {
  const uint64_t y = x ^ (ones * '0');
  return (y | ((y & low7) + ones * 0x76)) & high;
}

// First byte in [p, end) that is not a digit, or end.
inline const Byte* skipDigitsPortable(const Byte* p, const Byte* end) {
  while (end - p >= 8) {
    const uint64_t m = wordNotDigit(loadWord(p));
    if (m != 0) return p + firstFlagged(m);
    p += 8;
  }
  while (p < end && static_cast<unsigned>(*p - '0') < 10u) ++p;
  return p;
}

// One bit per byte of the 16 from p, set where the byte is not an ASCII digit (and bits 16 to 31
// set, so that a count of digits stops at the window's end).
inline uint32_t notDigitsPortable(const Byte* p) {
  uint32_t m = ~0xFFFFu;
  for (unsigned i = 0; i < 16; ++i) m |= static_cast<uint32_t>(!isDigitByte(p[i])) << i;
  return m;
}

// A number that ends within the 16 bytes from p (a '-' or a digit), walked as the checker walks
// it, one part at a time, each part's digits counted on one mask: the byte after it, or null
// where the walk would stop at an error or the digits reach the window's end (the walk then
// takes the number). Short integers and decimals, most numbers, take a few instructions.
inline const Byte* shortNumberEnd(const Byte* p, uint32_t notDigit) {
  const unsigned lead = *p == '-';
  unsigned end = lead + static_cast<unsigned>(__builtin_ctz(notDigit >> lead));
  if (end == lead || end == 16) return nullptr;
  if (p[lead] == '0') end = lead + 1;  // a leading zero ends the integer part
  if (p[end] == '.') {
    const unsigned digits = static_cast<unsigned>(__builtin_ctz(notDigit >> (end + 1)));
    end += 1 + digits;
    if (digits == 0 || end == 16) return nullptr;
  }
  if ((p[end] | 0x20) == 'e') {
    if (++end == 16) return nullptr;
    end += p[end] == '+' || p[end] == '-';
    const unsigned digits = static_cast<unsigned>(__builtin_ctz(notDigit >> end));
    end += digits;
    if (digits == 0 || end >= 16) return nullptr;
  }
  return p + end;
}

#ifdef TOLLCALLER_JSON_SSE2
inline __m128i loadBlock(const Byte* p) {
  __m128i v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline __m128i splat(Byte b) { return _mm_set1_epi8(static_cast<char>(b)); }

// One bit per byte of the 16 from p that is '"', '\\' or below 0x20.
inline unsigned checkedBytes(const Byte* p) {
  const __m128i v = loadBlock(p);
  const __m128i m =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, splat('"')), _mm_cmpeq_epi8(v, splat('\\'))),
                   _mm_cmpeq_epi8(_mm_min_epu8(v, splat(0x1F)), v));
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}

inline const Byte* skipChecked(const Byte* p, const Byte* end) {
  while (end - p >= 16) {
    const unsigned bits = checkedBytes(p);
    if (bits != 0) return p + __builtin_ctz(bits);
    p += 16;
  }
  return skipCheckedPortable(p, end);
}

inline const Byte* skipDigits(const Byte* p, const Byte* end) {
  const __m128i zero = splat('0'), nine = splat(9);
  while (end - p >= 16) {
    const __m128i d = _mm_sub_epi8(loadBlock(p), zero);
    const int digits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d));
    if (digits != 0xFFFF) return p + __builtin_ctz(~static_cast<unsigned>(digits));
    p += 16;
  }
  return skipDigitsPortable(p, end);
}

inline uint32_t notDigits(const Byte* p) {
  const __m128i v = _mm_add_epi8(loadBlock(p), splat(0x50));  // the digits to the signed bottom
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(v, splat(0x80 + 10))));
}
#else
inline const Byte* skipChecked(const Byte* p, const Byte* end) {
  return skipCheckedPortable(p, end);
}
inline const Byte* skipDigits(const Byte* p, const Byte* end) { return skipDigitsPortable(p, end); }
inline uint32_t notDigits(const Byte* p) { return notDigitsPortable(p); }
inline unsigned checkedBytes(const Byte* p) { return checkedBytesPortable(p); }
#endif

}  // namespace tollcaller::json::scan
