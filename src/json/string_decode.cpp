/*
 * Decodes the inside of a JSON string that has already passed the syntax check, appending the text
 * it stands for to a std::string. Plain ASCII runs are copied in one append. Bytes at 0x80 and
 * above go through the UTF-8 decoder, and backslash escapes are resolved one at a time. Because
 * the string was checked first, the loop needs no end test of its own: the closing quote always
 * stops it.
 */
#include "json/string_decode.h"

#include <string_view>

#include "text/ascii.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace tollcaller::json {
namespace {

using Byte = unsigned char;

constexpr char32_t replacement = 0xFFFD;

// The digits were checked, so every value is 0 to 15.
unsigned hexValue(Byte c) {
  return static_cast<unsigned>(text::hexDigitValue(static_cast<char>(c)));
}

// The code unit of the four hexadecimal digits at p.
char32_t hex4(const Byte* p) {
  return (hexValue(p[0]) << 12) | (hexValue(p[1]) << 8) | (hexValue(p[2]) << 4) | hexValue(p[3]);
}

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

const Byte* decodeString(const Byte* p, const Byte* end, std::string& out) {
  for (;;) {
    const Byte* run = p;
    while (*p != '"' && *p != '\\' && *p < 0x80) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    const Byte c = *p;
    if (c == '"') return p + 1;
    if (c >= 0x80) {
      char32_t r;
      const size_t width = text::decodeUtf8(
          std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)), r);
      // A valid sequence starting at a byte of 0x80 or above is at least two bytes long, so a
      // width of 1 marks a byte where none begins; only that one byte is replaced, and the scan
      // resumes right after it.
      if (width == 1) {
        text::appendUtf8(out, replacement);
      } else {
        out.append(reinterpret_cast<const char*>(p), width);
      }
      p += width;
      continue;
    }
    // An escape: a backslash and at least one more byte, all inside the string.
    const Byte e = p[1];
    p += 2;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        char32_t u = hex4(p);
        p += 4;
        if (isHighSurrogate(u) && end - p >= 6 && p[0] == '\\' && p[1] == 'u' &&
            isLowSurrogate(hex4(p + 2))) {
          u = 0x10000 + ((u - 0xD800) << 10) + (hex4(p + 2) - 0xDC00);
          p += 6;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
          u = replacement;
        }
        text::appendUtf8(out, u);
        break;
      }
      default:
        out += static_cast<char>(e);
        break;  // '"', '\\' and '/' stand for themselves
    }
  }
}

}  // namespace tollcaller::json
