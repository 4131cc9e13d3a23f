// Classifying a JSON document 64 bytes at a time. Each block yields one bit per byte for the
// byte classes the passes care about, and the bytes that lie inside strings are worked out for
// the whole block at once (escaped quotes excluded) by carrying two bits from block to block.
// The passes then visit only the flagged bytes and treat the runs between them as wholes.
//
// SSE2 where the target has it (AVX2 chosen at run time), NEON on 64-bit Arm, and a table lookup
// per byte everywhere else (always callable, so it is tested on every target).
#pragma once

#include <cstdint>
#include <cstring>

#include "json/block_masks.h"
#include "json/block_scan_neon.h"
#include "json/block_scan_x86.h"
#include "json/byte_scan.h"

namespace tollcaller::json::blocks {

#if defined(TOLLCALLER_JSON_SSE2)
__attribute__((always_inline)) inline RawMasks classify(const Byte* p) { return classifySse2(p); }
#elif defined(TOLLCALLER_JSON_NEON)
__attribute__((always_inline)) inline RawMasks classify(const Byte* p) { return classifyNeon(p); }
#else
__attribute__((always_inline)) inline RawMasks classify(const Byte* p) {
  return classifyPortable(p);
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

  // Inside a string, with no escape running over from the block before: a block without quotes,
  // backslashes and control bytes then leaves the state as it is.
  bool insideString() const { return inString_ != 0 && escapedNext_ == 0; }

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
