#include "text/ascii.h"

#include <gtest/gtest.h>

namespace tollcaller::text {
namespace {

TEST(Ascii, CaseInsensitiveEquality) {
  EXPECT_TRUE(equalsIgnoringAsciiCase("gzip", "GZIP"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("gzip", "x-gzip"));
  // Only A-Z fold: bytes above 0x7F compare as they are.
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xc3\xa9", "\xc3\x89"));
  EXPECT_TRUE(equalsIgnoringAsciiCase("", ""));
}

TEST(Ascii, Trim) {
  struct Case {
    std::string_view in;
    bool (*trimmed)(char);
    std::string_view left, right, both;
  };
  const Case cases[] = {
      {" \t a b \t ", isAsciiBlank, "a b \t ", " \t a b", "a b"},
      {"\v\f\r\n x \n", isAsciiSpace, "x \n", "\v\f\r\n x", "x"},
      {"\v x", isAsciiBlank, "\v x", "\v x", "\v x"},
      {"\x0e\t", isAsciiSpace, "\x0e\t", "\x0e", "\x0e"},
      {" \t ", isAsciiBlank, "", "", ""},
      {"", isAsciiSpace, "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimLeft(c.in, c.trimmed), c.left) << c.in;
    EXPECT_EQ(trimRight(c.in, c.trimmed), c.right) << c.in;
    EXPECT_EQ(trim(c.in, c.trimmed), c.both) << c.in;
  }
}

TEST(Ascii, Decimal) {
  struct Case {
    std::string_view in;
    size_t maxDigits;
    long long value;
  };
  const Case cases[] = {
      {"0", 3, 0},
      {"128", 3, 128},
      {"0042", 4, 42},
      {"1234", 3, -1},
      {"", 3, -1},
      {"12a", 3, -1},
      {"-1", 3, -1},
      {" 1", 3, -1},
      {"999999999999999999", 18, 999999999999999999LL},
      {"1000000000000000000", 18, -1},
      {"1", 19, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDecimal(c.in, c.maxDigits), c.value) << c.in;
  EXPECT_EQ(leadingDigits("123abc4"), "123");
  EXPECT_EQ(leadingDigits("abc"), "");
  EXPECT_EQ(leadingDigits(""), "");
}

}  // namespace
}  // namespace tollcaller::text
