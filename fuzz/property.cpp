#include "property.h"
#include "text/utf8.h"

namespace tollcaller::fuzz {
namespace {

constexpr char32_t replacement = 0xFFFD;

}  // namespace

bool isValidUtf8(std::string_view s) {
  while (!s.empty()) {
    char32_t r = 0;
    const size_t n = text::decodeUtf8(s, r);
    // A correctly encoded U+FFFD takes three bytes; one byte means there was none to decode.
    if (n == 1 && r == replacement) return false;
    s.remove_prefix(n);
  }
  return true;
}

std::string withReplacementCharacters(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    char32_t r = 0;
    const size_t n = text::decodeUtf8(s, r);
    if (n == 1 && r == replacement) {
      text::appendUtf8(out, replacement);
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out;
}

}  // namespace tollcaller::fuzz
