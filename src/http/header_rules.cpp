#include "http/header_rules.h"

#include "text/ascii.h"

namespace tollcaller::http {
namespace {

bool isTokenChar(unsigned char c) {
  if (text::isAsciiAlnum(static_cast<char>(c))) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}


std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

std::string canonicalHeaderName(std::string_view name) {
  for (char c : name) {
    if (!isTokenChar(static_cast<unsigned char>(c))) return std::string(name);
  }
  std::string out(name);
  bool start = true;
  for (char& c : out) {
    c = start ? text::toUpperAscii(c) : text::toLowerAscii(c);
    start = c == '-';
  }
  return out;
}

bool isValidHeaderValue(std::string_view value) noexcept {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

HeaderLine splitHeaderLine(std::string_view line) noexcept {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  return {line.substr(0, colon), trimBlanks(line.substr(colon + 1))};
}

long parseStatusLine(std::string_view line, bool http2) noexcept {
  if (line.substr(0, 5) != "HTTP/") return statusLineAbsent;
  // libcurl writes the status line of an HTTP/2 response as "HTTP/2 <code>" itself.
  const std::string_view version = http2 ? "HTTP/2 " : line.substr(0, 9);
  if (line.substr(0, version.size()) != version ||
      (!http2 && version != "HTTP/1.1 " && version != "HTTP/1.0 ")) {
    return statusLineInvalid;
  }
  std::string_view rest = line.substr(version.size());
  long code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (i >= rest.size() || !text::isAsciiDigit(rest[i])) return statusLineInvalid;
    code = code * 10 + (rest[i] - '0');
  }
  rest.remove_prefix(3);
  if (!rest.empty() && rest[0] != ' ' && rest != "\r\n" && rest != "\n") return statusLineInvalid;
  return code;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (text::toLowerAscii(a[i]) != text::toLowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace tollcaller::http
