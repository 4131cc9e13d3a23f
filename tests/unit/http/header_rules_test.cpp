/*
 * Checks the header helpers. canonicalHeaderName capitalises the first letter of each
 * hyphen-separated part, lowercases the rest, and leaves names it rejects as they are.
 * isValidHeaderValue refuses values with line breaks or control bytes while allowing spaces, tabs
 * and UTF-8. parseStatusLine and splitHeaderLine read lines of a response head.
 */
#include "http/header_rules.h"

#include <gtest/gtest.h>

namespace tollcaller::http {
namespace {

TEST(HeaderRules, CanonicalNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"X-PAYMENT", "X-Payment"},
      {"accept", "Accept"},
      {"content-encoding", "Content-Encoding"},
      {"www-AUTHENTICATE", "Www-Authenticate"},
      {"x--y", "X--Y"},
      {"bad name", "bad name"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(canonicalHeaderName(in), out) << in;
}

TEST(HeaderRules, ValuesWithLineBreaksOrControlsNeverReachTheWire) {
  EXPECT_TRUE(isValidHeaderValue("Bearer  sk live\tkey \xc3\xa9"));
  EXPECT_TRUE(isValidHeaderValue(""));
  for (const char* bad : {"a\nb", "a\rb", "a\r\nX-Evil: 1", "nul\x01", "del\x7f", "\x1b[2J"}) {
    EXPECT_FALSE(isValidHeaderValue(bad)) << bad;
  }
  // The explicit length keeps the NUL byte inside the view.
  EXPECT_FALSE(isValidHeaderValue(std::string_view("a\0b", 3)));
}

TEST(HeaderRules, ResponseLines) {
  struct Case {
    const char* line;
    bool http2;
    long status;
  };
  // statusLineAbsent means the line is not a status line at all; statusLineInvalid means it is one
  // but malformed. HTTP/2 is accepted only when http2 is true, HTTP/1.0 and 1.1 only when it is
  // false, and a single space must precede exactly three digits.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", false, 200},
      {"HTTP/1.0 404 Not Found\r\n", false, 404},
      {"HTTP/1.1 204\r\n", false, 204},
      {"HTTP/1.1 204\n", false, 204},
      {"HTTP/2 402 \r\n", true, 402},
      {"Location: /x\r\n", false, statusLineAbsent},
      // Exactly three digits, and only the versions of the connection.
      {"HTTP/1.1 2000 OK\r\n", false, statusLineInvalid},
      {"HTTP/1.1 20 OK\r\n", false, statusLineInvalid},
      {"HTTP/1.1 200OK\r\n", false, statusLineInvalid},
      {"HTTP/1.0 30x\r\n", false, statusLineInvalid},
      {"HTTP/1.1 abc OK\r\n", false, statusLineInvalid},
      {"HTTP/9.9 200 OK\r\n", false, statusLineInvalid},
      {"HTTP/1.2 200 OK\r\n", false, statusLineInvalid},
      {"HTTP/2 200 \r\n", false, statusLineInvalid},
      {"HTTP/1.1 200 OK\r\n", true, statusLineInvalid},
      {"HTTP/2 2000 \r\n", true, statusLineInvalid},
      {"HTTP/1.1  200 OK\r\n", false, statusLineInvalid},
  };
  for (const Case& c : cases) EXPECT_EQ(parseStatusLine(c.line, c.http2), c.status) << c.line;
  // The blanks around the value and the line ending are dropped, but the value's case is kept; a
  // line without a colon gives an empty name.
  HeaderLine h = splitHeaderLine("Content-Encoding:  GZip \r\n");
  EXPECT_EQ(h.name, "Content-Encoding");
  EXPECT_EQ(h.value, "GZip");
  EXPECT_TRUE(splitHeaderLine("no colon here\r\n").name.empty());
}

}  // namespace
}  // namespace tollcaller::http
