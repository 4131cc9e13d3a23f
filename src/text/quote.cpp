/*
 * Builds quoted forms of text for messages. quote walks its input one UTF-8 sequence at a time
 * with decodeUtf8, copies printable characters raw and sends the rest to appendEscaped. quoteByte
 * takes one byte as the code point of the same value. isPrintable chooses between raw and escaped,
 * using a Latin-1 rule below U+0100 and the notPrintable ranges above it. appendHex writes the
 * lower-case digits that every escape uses.
 */
#include "text/quote.h"

#include "text/utf8.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tollcaller::text {
namespace {

constexpr char hex[] = "0123456789abcdef";

// An inclusive span of code points; lo equals hi for a single one.
struct Range {
  char32_t lo, hi;
};

// Characters above U+00FF that are not printable: format controls, separators other than the
// ASCII space, private use and non-characters. Unassigned code points are treated as printable;
// the table keeps to what can hide or move text on a screen.
constexpr std::array<Range, 33> notPrintable = {{
    {0x0600, 0x0605},   {0x061C, 0x061C},     {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x08E2, 0x08E2},   {0x1680, 0x1680},     {0x180E, 0x180E},   {0x2000, 0x200F},
    {0x2028, 0x202F},   {0x205F, 0x2064},     {0x2066, 0x206F},   {0x3000, 0x3000},
    {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},     {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD},   {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},   {0x1FFFE, 0x1FFFF}, {0x2FFFE, 0x2FFFF},
    {0x3FFFE, 0x3FFFF}, {0xE0001, 0xE0001},   {0xE0020, 0xE007F}, {0xEFFFE, 0xEFFFF},
    {0xF0000, 0xFFFFF}, {0x100000, 0x10FFFF}, {0x4FFFE, 0x4FFFF}, {0x5FFFE, 0x5FFFF},
    {0xDFFFE, 0xDFFFF},
}};

// Writes the low `digits` hex digits of v, most significant first: 0x1B with two digits gives
// "1b", and 0x1F600 with eight gives "0001f600".
void appendHex(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(v >> shift) & 0xF];
}

// Appends the escape for a character that is not shown raw.
void appendEscaped(std::string& out, char32_t r) {
  // clang-format off
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  // clang-format on
  if (r < 0x20 || r == 0x7F) {
    // Control bytes without a letter escape, and DEL, take two digits: 0x1B becomes \x1b.
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    // Code points beyond U+FFFF take eight digits: U+E0001 becomes \U000e0001.
    out += "\\U";
    appendHex(out, r, 8);
  }
}

}  // namespace

bool isPrintable(char32_t r) {
  if (r <= 0xFF) {
    // Printable ASCII, then Latin-1 from U+00A1 except U+00AD, so U+00A0 and the C1 controls are
    // escaped.
    if (r >= 0x20 && r <= 0x7E) return true;
    return r >= 0xA1 && r != 0xAD;
  }
  if (r > 0x10FFFF) return false;
  for (const Range& range : notPrintable) {
    if (r >= range.lo && r <= range.hi) return false;
  }
  return true;
}

void appendUtf8(std::string& out, char32_t r) {
  // A value that is no scalar value is written as U+FFFD, so the output is always well-formed
  // UTF-8.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    char32_t r;
    const size_t width = decodeUtf8(s, r);
    // An invalid start decodes as width 1 and U+FFFD, while a real U+FFFD in the input has width
    // 3, so only the invalid byte is escaped.
    if (width == 1 && r == 0xFFFD) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[0]), 2);
    } else if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (isPrintable(r)) {
      // Copies the input's own bytes instead of re-encoding r.
      out.append(s.substr(0, width));
    } else {
      appendEscaped(out, r);
    }
    s.remove_prefix(width);
  }
  out += '"';
  return out;
}

std::string quoteByte(unsigned char c) {
  std::string out = "'";
  if (c == '\'') {
    out += "\\'";
  } else if (c >= 0x20 && c <= 0x7E) {
    out += static_cast<char>(c);
  } else if (isPrintable(c)) {
    appendUtf8(out, c);
  } else {
    appendEscaped(out, c);
  }
  out += '\'';
  return out;
}

}  // namespace tollcaller::text
