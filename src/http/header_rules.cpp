/*
 * Implements the header rules with plain string work: canonicalHeaderName and isValidHeaderValue
 * judge what the client sends, while splitHeaderLine and parseStatusLine read each line of a
 * response head. The views they return point into the caller's line, so they live only as long as
 * that text.
 */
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

}  // namespace

std::string canonicalHeaderName(std::string_view name) {
  for (char c : name) {
    // Every byte is checked before any is changed, so a name with one non-token byte, such as a
    // blank, comes back exactly as given.
    if (!isTokenChar(static_cast<unsigned char>(c))) return std::string(name);
  }
  std::string out(name);
  bool start = true;
  for (char& c : out) {
    c = start ? text::toUpperAscii(c) : text::toLowerAscii(c);
    // The hyphen itself goes through toUpperAscii unchanged, then raises the next letter:
    // "x-PAYMENT-id" becomes "X-Payment-Id".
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
  // An empty name marks a non-field, which covers a status line without a colon and a line opening
  // with ":".
  if (colon == std::string_view::npos || colon == 0) return {};
  // The value without its blanks, and without the line end after its trailing ones.
  const std::string_view value = text::trimLeft(line.substr(colon + 1), text::isAsciiBlank);
  const auto blankOrLineEnd = [](char c) {
    return text::isAsciiBlank(c) || c == '\r' || c == '\n';
  };
  return {line.substr(0, colon), text::trimRight(value, blankOrLineEnd)};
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
  const long long code = text::parseDecimal(rest.substr(0, 3), 3);
  if (rest.size() < 3 || code < 0) return statusLineInvalid;
  rest.remove_prefix(3);
  // A fourth digit is refused here: in "HTTP/1.1 2000 OK" the rest after three digits is "0 OK".
  if (!rest.empty() && rest[0] != ' ' && rest != "\r\n" && rest != "\n") return statusLineInvalid;
  return static_cast<long>(code);
}

}  // namespace tollcaller::http
