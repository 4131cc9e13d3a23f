// The structural index of a document, block by block as the check asks for it: the positions of
// the structural bytes outside strings, of every quote that opens or closes a string, of the
// first byte of every other token (a number or a literal), and of the bytes that need a closer
// look: backslashes inside strings and control bytes that are not white space outside them.
//
// The index stops one block short of the bytes there so far, so every token that starts at an
// indexed position has at least 64 readable bytes after it; once no more bytes will come, the
// last 64 to 127 bytes are left unindexed, to the byte-by-byte check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/block_scan.h"

namespace tollcaller::json::detail {

template <class Classifier, class In>
class StructuralIndex {
 public:
  StructuralIndex(const unsigned char* begin, In& in) : next_(begin), in_(in) {}

  // The next position, or null when the index reached the bytes it leaves unindexed.
  __attribute__((always_inline)) const unsigned char* next() {
    while (bits_ == 0) {
      if (!advance()) return nullptr;
    }
    const unsigned char* at = block_ + blocks::lowest(bits_);
    bits_ &= bits_ - 1;
    return at;
  }

  // Drops the positions before `to`, which lies past the last position taken; false when the
  // index reached the unindexed bytes on the way.
  __attribute__((always_inline)) bool skipTo(const unsigned char* to) {
    while (next_ <= to) {
      if (!advance()) return false;
    }
    bits_ &= ~uint64_t{0} << static_cast<unsigned>(to - block_);
    return true;
  }

 private:
  __attribute__((always_inline)) bool advance() {
    while (static_cast<size_t>(in_.end - next_) < 2 * blocks::blockBytes) {
      if (!in_.more()) return false;
    }
    const blocks::RawMasks raw = Classifier::classify(next_);
    const blocks::Masks m = scanner_.next(raw);
    const uint64_t outside = ~m.inString;
    // Bytes outside strings that are not white space, structural or a quote: numbers, literals
    // and anything else, which the check then refuses.
    const uint64_t other = ~(raw.structural | raw.space | m.quote) & outside;
    const uint64_t starts = other & ~(other << 1 | otherCarry_);
    otherCarry_ = other >> 63;
    const uint64_t refused = raw.control & (m.inString | ~raw.space);
    const uint64_t escapes = raw.backslash & m.inString & ~m.escaped;
    bits_ = (raw.structural & outside) | m.quote | starts | refused | escapes;
    block_ = next_;
    next_ += blocks::blockBytes;
    return true;
  }

  const unsigned char* block_ = nullptr;  // the block the positions in bits_ belong to
  const unsigned char* next_;             // the next block to index
  uint64_t bits_ = 0;
  uint64_t otherCarry_ = 0;
  blocks::Scanner scanner_;
  In& in_;
};

}  // namespace tollcaller::json::detail
