// Every number of a 64-byte block checked at once, by bit arithmetic on the block's byte masks,
// instead of one 16-byte window per number: an array of numbers has five or six of them in a
// block, and this costs about as much as one window.
#pragma once

#include <cstdint>

namespace tollcaller::json::blocks {

// The bytes of a block that can be part of a number, one bit per byte.
struct NumberBytes {
  uint64_t digit = 0, zero = 0, minus = 0, plus = 0, dot = 0, exp = 0;
};

// Per byte-mask value, from the table of the byte classes (the portable way, and the reference
// the vector versions are tested against).
inline NumberBytes numberBytesPortable(const unsigned char* p) {
  NumberBytes m;
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned char c = p[i];
    const uint64_t bit = uint64_t{1} << i;
    if (static_cast<unsigned>(c - '0') < 10u) m.digit |= bit;
    if (c == '0') m.zero |= bit;
    if (c == '-') m.minus |= bit;
    if (c == '+') m.plus |= bit;
    if (c == '.') m.dot |= bit;
    if ((c | 0x20) == 'e') m.exp |= bit;
  }
  return m;
}

// `other` holds the bytes outside strings that are neither structural nor white space (the
// tokens' bytes), `starts` the first byte of each token that begins in the block, `carriedIn`
// whether the block's first token began in the block before. Every rule of the number grammar,
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, is one test over all of the block's numbers;
// when any of them fails, no number of the block is vouched for (the check then takes them one
// by one, and finds the exact error). Tokens that cross the block's edges are left out.
// Returns the first bytes of the tokens that are sound numbers wholly inside the block.
inline uint64_t soundNumbers(const NumberBytes& b, uint64_t other, uint64_t starts,
                             bool carriedIn) {
  uint64_t o = other;
  if (carriedIn) o &= o + 1;  // adding one carries through the run at bit 0, clearing it
  starts &= o;
  if ((o >> 63) != 0 && starts != 0) {  // the token running past the end
    o &= (uint64_t{1} << (63 - static_cast<unsigned>(__builtin_clzll(starts)))) - 1;
    starts &= o;
  }
  if ((o >> 63) != 0) o = 0;  // one token over the whole block
  const uint64_t numberStarts = starts & (b.digit | b.minus);
  // The bytes of the tokens that begin with anything else (literals): adding each one's first
  // bit clears its run.
  const uint64_t number = o & ((starts & ~numberStarts) + o);
  const uint64_t digit = b.digit & number, minus = b.minus & number, plus = b.plus & number;
  const uint64_t dot = b.dot & number, exp = b.exp & number;
  // Where each integer part begins, and the byte after it: adding its first bit carries
  // through the run of digits.
  const uint64_t signed_ = (numberStarts & minus) << 1;
  const uint64_t integer = (numberStarts & digit) | signed_;
  uint64_t bad = signed_ & ~digit;
  const uint64_t intEnd = (integer + digit) & ~digit;
  bad |= integer & b.zero & (digit >> 1);  // no digit after a leading zero
  bad |= dot & ~intEnd;                    // a point only right after the integer part
  const uint64_t fraction = dot << 1;
  bad |= fraction & ~digit;  // and a digit after it
  const uint64_t fracEnd = ((fraction & digit) + digit) & ~digit;
  bad |= exp & ~(intEnd | fracEnd);  // the exponent after the integer part or the fraction
  const uint64_t afterExp = exp << 1;
  const uint64_t sign = (minus | plus) & afterExp;
  const uint64_t expDigits = (afterExp & ~sign) | (sign << 1);
  bad |= expDigits & ~digit;  // a digit after the e and its sign
  const uint64_t expEnd = ((expDigits & digit) + digit) & ~digit;
  bad |= (minus & ~(numberStarts | afterExp)) | (plus & ~afterExp);
  // Where a part ends inside the token, the next part must begin there.
  bad |= (intEnd & number & ~(dot | exp)) | (fracEnd & number & ~exp) | (expEnd & number);
  return bad == 0 ? numberStarts : 0;
}

}  // namespace tollcaller::json::blocks
