#include "json/writer.h"

#include "text/utf8.h"

namespace tollcaller::json {
namespace {

constexpr char hex[] = "0123456789abcdef";

// Bytes that need more than a plain copy: controls, '"', '\\', '<', '>', '&', and every
// non-ASCII byte (checked for valid UTF-8 and for the two separators).
constexpr bool needsLook(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c >= 0x80;
}

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xF];
}

}  // namespace

void appendString(std::string& out, std::string_view value) {
  out += '"';
  size_t i = 0;
  while (i < value.size()) {
    const size_t run = i;
    while (i < value.size() && !needsLook(static_cast<unsigned char>(value[i]))) ++i;
    out.append(value, run, i - run);
    if (i == value.size()) break;
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x80) {
      char32_t r;
      const size_t width = text::decodeUtf8(value.substr(i), r);
      if (width == 1) {
        out += "\\ufffd";
      } else if (r == 0x2028 || r == 0x2029) {
        appendUnicodeEscape(out, static_cast<unsigned>(r));
      } else {
        out.append(value, i, width);
      }
      i += width;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        appendUnicodeEscape(out, c);
        break;  // other controls, '<', '>', '&'
    }
    ++i;
  }
  out += '"';
}

base::Result<std::string> writeCompactObject(std::initializer_list<StringMember> members) {
  // The error slot is never set, so the result always holds the text.
  base::Result<std::string> result;
  std::string& out = result.value;
  out += '{';
  bool first = true;
  for (const StringMember& m : members) {
    if (!first) out += ',';
    first = false;
    appendString(out, m.key);
    out += ':';
    appendString(out, m.value);
  }
  out += '}';
  return result;
}

}  // namespace tollcaller::json
