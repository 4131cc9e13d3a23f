// The block classifier for 64-bit Arm (Apple silicon among them): NEON, which every such
// processor has. Structural bytes come from two table lookups on the low and the high half of
// each byte; the other classes from plain comparisons.
#pragma once

#include <cstdint>

#include "json/block_masks.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define TOLLCALLER_JSON_NEON 1
#endif

namespace tollcaller::json::blocks {

#ifdef TOLLCALLER_JSON_NEON
namespace neon {

// Sixteen byte masks (each byte 0 or 0xFF) times four, to one bit per byte of the block.
inline uint64_t toBits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t sum = vpaddq_u8(vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights)),
                             vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights)));
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
}

// The class bits of one byte are the AND of a lookup by its low half and one by its high half:
// "{", "}", "[", "]" (0x5B, 0x5D, 0x7B, 0x7D), "," (0x2C) and ":" (0x3A). No other pair of
// halves meets in a class.
enum : uint8_t { bracketClass = 1, commaClass = 2, colonClass = 4 };

struct Lookup {
  uint8x16_t byLow, byHigh;
};

inline Lookup lookup() {
  // clang-format off
  const uint8x16_t byLow = {0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, colonClass, bracketClass,
                            commaClass, bracketClass, 0, 0};
  const uint8x16_t byHigh = {0, 0, commaClass, colonClass,
                             0, bracketClass, 0, bracketClass,
                             0, 0, 0, 0, 0, 0, 0, 0};
  // clang-format on
  return {byLow, byHigh};
}

}  // namespace neon

__attribute__((always_inline)) inline RawMasks classifyNeon(const Byte* p) {
  const neon::Lookup table = neon::lookup();
  const uint8x16_t structuralBits =
      vdupq_n_u8(neon::bracketClass | neon::commaClass | neon::colonClass);
  const uint8x16_t lowHalf = vdupq_n_u8(0x0F);
  uint8x16_t quote[4], backslash[4], structural[4], low[4], special[4];
  for (unsigned i = 0; i < 4; ++i) {
    const uint8x16_t v = vld1q_u8(p + 16 * i);
    const uint8x16_t classes = vandq_u8(vqtbl1q_u8(table.byLow, vandq_u8(v, lowHalf)),
                                        vqtbl1q_u8(table.byHigh, vshrq_n_u8(v, 4)));
    structural[i] = vtstq_u8(classes, structuralBits);
    quote[i] = vceqq_u8(v, vdupq_n_u8('"'));
    backslash[i] = vceqq_u8(v, vdupq_n_u8('\\'));
    low[i] = vcleq_u8(v, vdupq_n_u8(0x20));
    // "<" and ">" differ only in bit 1.
    special[i] = vorrq_u8(vorrq_u8(vceqq_u8(vorrq_u8(v, vdupq_n_u8(0x02)), vdupq_n_u8('>')),
                                   vceqq_u8(v, vdupq_n_u8('&'))),
                          vceqq_u8(v, vdupq_n_u8(0xE2)));
  }
  auto bits = [](const uint8x16_t* x) { return neon::toBits(x[0], x[1], x[2], x[3]); };
  RawMasks m;
  m.quote = bits(quote);
  m.backslash = bits(backslash);
  m.structural = bits(structural);
  m.low = bits(low);
  m.special = bits(special);
  return m;
}

#endif

}  // namespace tollcaller::json::blocks
