// UTF-8 well-formedness (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
// Stated byte by byte, so that a writer seeing a sequence arrive in pieces applies the same rule
// as a decoder that has it whole.
#pragma once

#include <cstddef>
#include <string_view>

namespace tollcaller::text {
namespace utf8 {

// The length of the sequence that `lead` begins (2 to 4), or 0 when none begins there (ASCII,
// a continuation byte, or a lead that can only start an overlong or out-of-range form).
constexpr size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Whether b may stand at position pos (1 to 3) of a sequence begun by lead. The second byte is
// narrowed for the leads whose full range would allow overlong forms, surrogates or code points
// above U+10FFFF.
constexpr bool continues(unsigned char lead, size_t pos, unsigned char b) {
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (pos == 1) {
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  }
  return b >= low && b <= high;
}

}  // namespace utf8

// Decodes one UTF-8 sequence at the start of s. Returns its length (1 to 4) and stores the code
// point; a byte where no valid sequence begins (stray continuation, overlong form, surrogate,
// above U+10FFFF, cut short) gives length 1 and U+FFFD. s must not be empty.
constexpr size_t decodeUtf8(std::string_view s, char32_t& r) {
  const auto lead = static_cast<unsigned char>(s[0]);
  r = 0xFFFD;
  if (lead < 0x80) {
    r = lead;
    return 1;
  }
  const size_t need = utf8::sequenceLength(lead);
  if (need == 0 || s.size() < need) return 1;
  char32_t cp = lead & (0x7Fu >> need);
  for (size_t i = 1; i < need; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!utf8::continues(lead, i, b)) return 1;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  r = cp;
  return need;
}

}  // namespace tollcaller::text
