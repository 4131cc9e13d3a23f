#include "text/quote.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace tollcaller::text {
namespace {

TEST(Quote, DoubleQuotedLiteral) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"http://127.0.0.1:8787/v1", R"("http://127.0.0.1:8787/v1")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"\xff\xc3(", R"("\xff\xc3(")"},
      {"\xc2\x85\xc2\xa0\xc2\xad", R"("\u0085\u00a0\u00ad")"},
      {"\xe2\x80\xa8\xef\xbb\xbf", R"("\u2028\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.in;
}

TEST(Quote, OffendingByteAsCharacter) {
  struct Case {
    unsigned char in;
    std::string out;
  };
  const Case cases[] = {
      {'\'', R"('\'')"},     {'"', R"('"')"},       {'\\', R"('\')"},     {'x', "'x'"},
      {' ', "' '"},          {'\n', R"('\n')"},     {'\t', R"('\t')"},    {'\v', R"('\v')"},
      {0x00, R"('\x00')"},   {0x1b, R"('\x1b')"},   {0x7f, R"('\x7f')"},  {0x80, R"('\u0080')"},
      {0xa0, R"('\u00a0')"}, {0xad, R"('\u00ad')"}, {0xef, "'\xc3\xaf'"}, {0xff, "'\xc3\xbf'"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteByte(c.in), c.out) << int{c.in};
}

TEST(Utf8, DecodeMarksEveryByteWhereNoSequenceBegins) {
  struct Case {
    std::string in;
    size_t width;
    char32_t r;
  };
  const Case cases[] = {
      {"A", 1, 'A'},
      {"\xc3\xa9", 2, 0xE9},
      {"\xe2\x80\xa8", 3, 0x2028},
      {"\xf0\x9f\x98\x80", 4, 0x1F600},
      {"\xc0\xaf", 1, 0xFFFD},          // overlong
      {"\xed\xa0\x80", 1, 0xFFFD},      // surrogate half
      {"\xf4\x90\x80\x80", 1, 0xFFFD},  // above U+10FFFF
      {"\xe2\x80", 1, 0xFFFD},          // cut short
      {"\x80", 1, 0xFFFD},              // stray continuation
  };
  for (const Case& c : cases) {
    char32_t r = 0;
    EXPECT_EQ(decodeUtf8(c.in, r), c.width) << c.in;
    EXPECT_EQ(r, c.r) << c.in;
  }
}

}  // namespace
}  // namespace tollcaller::text
