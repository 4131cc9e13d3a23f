// The byte classes of a 64-byte block of a JSON document, one bit per byte, and the portable
// classifier that every vector kernel (block_scan_x86.h, block_scan_neon.h) must agree with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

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

enum : uint8_t { quoteBit = 1, backslashBit = 2, structuralBit = 4, lowBit = 8, specialBit = 16 };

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

}  // namespace tollcaller::json::blocks
