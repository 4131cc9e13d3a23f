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
  EXPECT_FALSE(isValidHeaderValue(std::string_view("a\0b", 3)));
}

TEST(HeaderRules, ResponseLines) {
  EXPECT_EQ(parseStatusLine("HTTP/1.1 200 OK\r\n"), 200);
  EXPECT_EQ(parseStatusLine("HTTP/2 402 \r\n"), 402);
  EXPECT_EQ(parseStatusLine("HTTP/1.0 30x\r\n"), -1);
  EXPECT_EQ(parseStatusLine("Location: /x\r\n"), -1);
  HeaderLine h = splitHeaderLine("Content-Encoding:  GZip \r\n");
  EXPECT_EQ(h.name, "Content-Encoding");
  EXPECT_EQ(h.value, "GZip");
  EXPECT_TRUE(splitHeaderLine("no colon here\r\n").name.empty());
  EXPECT_TRUE(equalsIgnoringCase("gzip", "GZIP"));
  EXPECT_FALSE(equalsIgnoringCase("gzip", "x-gzip"));
}

}  // namespace
}  // namespace tollcaller::http
