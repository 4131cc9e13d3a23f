#include "text/fold_case.h"

#include "text/ascii.h"

namespace tollcaller::text {
namespace {

// A block in which the capital and the small letter of each pair are neighbours: the capital
// on the even code point (evenCapital) or on the odd one.
struct PairedBlock {
  char32_t first, last;
  bool evenCapital;
};

constexpr PairedBlock pairedBlocks[] = {
    {0x0100, 0x012F, true}, {0x0132, 0x0137, true},  {0x0139, 0x0148, false},
    {0x014A, 0x0177, true}, {0x0179, 0x017E, false}, {0x01CD, 0x01DC, false},
    {0x01DE, 0x01EF, true}, {0x01F8, 0x021F, true},  {0x0222, 0x0233, true},
    {0x0246, 0x024F, true}, {0x03D8, 0x03EF, true},  {0x0460, 0x0481, true},
    {0x048A, 0x04BF, true}, {0x04C1, 0x04CE, false}, {0x04D0, 0x052F, true},
    {0x1E00, 0x1E95, true}, {0x1EA0, 0x1EFF, true},
};

// A block of capitals whose small letters lie `offset` code points further on.
struct ShiftedBlock {
  char32_t first, last;
  char32_t offset;
};

constexpr ShiftedBlock shiftedBlocks[] = {
    {0x00C0, 0x00D6, 0x20},   {0x00D8, 0x00DE, 0x20}, {0x0388, 0x038A, 0x25},
    {0x038E, 0x038F, 0x3F},   {0x0391, 0x03A1, 0x20}, {0x03A3, 0x03AB, 0x20},
    {0x0400, 0x040F, 0x50},   {0x0410, 0x042F, 0x20}, {0x0531, 0x0556, 0x30},
    {0x10A0, 0x10C5, 0x1C60},
};

}  // namespace

char32_t foldCase(char32_t c) {
  if (c < 0x80) return toLowerAscii(c);
  for (const ShiftedBlock& b : shiftedBlocks) {
    if (c >= b.first && c <= b.last) return c + b.offset;
  }
  for (const PairedBlock& b : pairedBlocks) {
    if (c >= b.first && c <= b.last) {
      const bool capital = (c % 2 == 0) == b.evenCapital;
      return capital ? c + 1 : c;
    }
  }
  switch (c) {
    case 0x0178:  // Ÿ
      return 0x00FF;
    case 0x017F:  // long s
      return 's';
    case 0x0386:  // Ά
      return 0x03AC;
    case 0x038C:  // Ό
      return 0x03CC;
    case 0x04C0:  // palochka
      return 0x04CF;
    default:
      break;
  }
  // Fullwidth Latin letters are the ASCII ones.
  if (c >= 0xFF21 && c <= 0xFF3A) return c - 0xFF21 + 'a';
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0xFF41 + 'a';
  return c;
}

}  // namespace tollcaller::text
