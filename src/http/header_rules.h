// Rules for header fields: the canonical form of names, which values may go on the wire, and
// the reading of response header lines.
#pragma once

#include <string>
#include <string_view>

namespace tollcaller::http {

// First letter and every letter after a hyphen upper case, the rest lower case. A name holding
// a byte outside HTTP's token characters is returned unchanged.
std::string canonicalHeaderName(std::string_view name);

// A value may not hold control characters (below 0x20, and DEL) other than the horizontal tab:
// CR or LF would let a value inject further header lines.
bool isValidHeaderValue(std::string_view value) noexcept;

// One response header line as the transport hands it over ("Name: value\r\n").
struct HeaderLine {
  std::string_view name;   // empty for a line that is not a field
  std::string_view value;  // without surrounding blanks and the line end
};
HeaderLine splitHeaderLine(std::string_view line) noexcept;

// The status code of a status line: "HTTP/1.1" or "HTTP/1.0" (over HTTP/2, "HTTP/2"), a blank,
// exactly three digits, then a blank and the reason or the line's end ("HTTP/1.1 200 OK").
// statusLineAbsent for a line that does not begin with "HTTP/", statusLineInvalid for one that
// does but is no such line ("HTTP/1.1 2000 OK", "HTTP/9.9 200").
inline constexpr long statusLineAbsent = -1;
inline constexpr long statusLineInvalid = -2;
long parseStatusLine(std::string_view line, bool http2) noexcept;

}  // namespace tollcaller::http
