// The structural index of a document, block by block as the check asks for it: the positions of
// the structural bytes outside strings, of every quote that opens a string, of the
// first byte of every other token (a number or a literal), and of the bytes that need a closer
// look: backslashes that escape inside strings and control bytes that are not white space.
//
// The index stops one block short of the bytes there so far, so every token that starts at an
// indexed position has at least 64 readable bytes after it; once no more bytes will come, the
// last 64 to 127 bytes are left unindexed, to the byte-by-byte check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/block_scan.h"
#include "json/number_batch.h"

namespace tollcaller::json::detail {

// The positions of one block at a time: the walk keeps the block and its bits in locals of its
// own (in registers, not behind a pointer), and asks the index for the next block when the bits
// run out.
struct Positions {
  const unsigned char* block = nullptr;  // the block the bits belong to
  uint64_t bits = 0;                     // one per position left in it
};

template <class Classifier, class In>
class StructuralIndex {
 public:
  StructuralIndex(const unsigned char* begin, In& in) : next_(begin), in_(in) {}

  // The next position, or null when the index reached the bytes it leaves unindexed.
  __attribute__((always_inline)) const unsigned char* next(Positions& at) {
    while (at.bits == 0) {
      if (!advance(at)) return nullptr;
    }
    const unsigned char* position = at.block + static_cast<size_t>(__builtin_ctzll(at.bits));
    at.bits &= at.bits - 1;
    return position;
  }

  // Whether the backslash at `at`, the last position taken, lies outside every string (where
  // it is no escape but a wrong token).
  __attribute__((always_inline)) bool stray(const Positions& at, const unsigned char* p) const {
    return ((strayBackslash_ >> static_cast<unsigned>(p - at.block)) & 1) != 0;
  }

  // Whether the number that starts at `start`, the last position taken, is sound, as the block's
  // numbers are all sound (number_batch.h). They are worked out when the first is asked for.
  __attribute__((always_inline)) bool soundNumber(const Positions& at, const unsigned char* start) {
    if (numbersOf_ != at.block) {
      numbersOf_ = at.block;
      // With a token or two in the block, one window per number (byte_scan.h) costs less.
      if (__builtin_popcountll(starts_) < 3) {
        soundStarts_ = 0;
        return false;
      }
      soundStarts_ =
          blocks::soundNumbers(Classifier::numbers(at.block), other_, starts_, carriedIn_);
    }
    return ((soundStarts_ >> static_cast<unsigned>(start - at.block)) & 1) != 0;
  }

 private:
  __attribute__((always_inline)) bool advance(Positions& at) {
    while (static_cast<size_t>(in_.end - next_) < 2 * blocks::blockBytes) {
      if (!in_.more()) return false;
    }
    at.block = next_;
    // The middle of a long string: nothing to index, nothing changes.
    if (wholeString_ && scanner_.insideString() && Classifier::quiet(next_)) {
      at.bits = 0;
      otherCarry_ = 0;
      next_ += blocks::blockBytes;
      return true;
    }
    const blocks::RawMasks raw = Classifier::classify(next_);
    const blocks::Masks m = scanner_.next(raw);
    wholeString_ = m.inString == ~uint64_t{0};
    const uint64_t outside = ~m.inString;
    // Bytes outside strings that are not white space, structural or a quote: numbers, literals
    // and anything else, which the check then refuses.
    const uint64_t other = ~(raw.structural | raw.space | m.quote) & outside;
    const uint64_t starts = other & ~(other << 1 | otherCarry_);
    carriedIn_ = otherCarry_ != 0;
    otherCarry_ = other >> 63;
    other_ = other;
    starts_ = starts;
    const uint64_t refused = raw.control & (m.inString | ~raw.space);
    const uint64_t escapes = raw.backslash & m.inString & ~m.escaped;
    strayBackslash_ = raw.backslash & outside;
    // A string is its opening quote: what lies in it is either plain or indexed.
    at.bits = (raw.structural & outside) | (m.quote & m.inString) | starts | refused | escapes;
    next_ += blocks::blockBytes;
    return true;
  }

  const unsigned char* next_;  // the next block to index
  uint64_t otherCarry_ = 0;
  bool wholeString_ = false;  // the last block lay inside one string
  blocks::Scanner scanner_;
  // The tokens of the last block, for its numbers.
  uint64_t other_ = 0;
  uint64_t starts_ = 0;
  bool carriedIn_ = false;
  uint64_t strayBackslash_ = 0;
  const unsigned char* numbersOf_ = nullptr;
  uint64_t soundStarts_ = 0;
  In& in_;
};

}  // namespace tollcaller::json::detail
