// ASCII character rules, independent of the locale: the protocols compare and fold names by
// these, never by the C library's idea of a letter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tollcaller::text {

constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiAlnum(char c) { return isAsciiLetter(c) || isAsciiDigit(c); }

// A-Z to a-z; every other value, bytes above 0x7F and code points included, stays as it is.
constexpr char toLowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char toUpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char32_t toLowerAscii(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

inline std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = toLowerAscii(c);
  return out;
}

// The value of a hexadecimal digit (either case), or -1 for any other byte.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool isHexDigit(char c) { return hexDigitValue(c) >= 0; }

// Whether the two texts are equal once A-Z are folded to a-z (header names, coding names).
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (toLowerAscii(a[i]) != toLowerAscii(b[i])) return false;
  }
  return true;
}

// HTTP's optional white space (space and tab), and what the C locale's isspace takes.
constexpr bool isAsciiBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool isAsciiSpace(char c) { return isAsciiBlank(c) || (c >= '\n' && c <= '\r'); }

// s without the bytes `trimmed` takes (isAsciiBlank, say) at its start, at its end, or at both.
template <class Trimmed>
constexpr std::string_view trimLeft(std::string_view s, Trimmed trimmed) noexcept {
  while (!s.empty() && trimmed(s.front())) s.remove_prefix(1);
  return s;
}
template <class Trimmed>
constexpr std::string_view trimRight(std::string_view s, Trimmed trimmed) noexcept {
  while (!s.empty() && trimmed(s.back())) s.remove_suffix(1);
  return s;
}
template <class Trimmed>
constexpr std::string_view trim(std::string_view s, Trimmed trimmed) noexcept {
  return trimRight(trimLeft(s, trimmed), trimmed);
}

// The decimal digits s begins with (possibly none).
constexpr std::string_view leadingDigits(std::string_view s) noexcept {
  size_t n = 0;
  while (n < s.size() && isAsciiDigit(s[n])) ++n;
  return s.substr(0, n);
}

// The value of s when it is one to maxDigits decimal digits and nothing else, or -1; maxDigits
// is at most 18, so that every such value fits (with more, nothing reads as a number).
constexpr long long parseDecimal(std::string_view s, size_t maxDigits) noexcept {
  if (s.empty() || s.size() > maxDigits || maxDigits > 18) return -1;
  long long v = 0;
  for (char c : s) {
    if (!isAsciiDigit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace tollcaller::text
