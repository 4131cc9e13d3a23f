/*
 * Checks the two JSON writers: appendString adds one quoted, escaped string to the end of a buffer
 * it is given, and writeCompactObject builds a whole object from name/value pairs.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

namespace tollcaller::json {
namespace {

TEST(Writer, StringEscapes) {
  struct Case {
    std::string value, json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1b\x1f\x0b", 5), R"("\u0000\u0001\u001b\u001f\u000b")"},
      {"a<b&c>d", R"("a\u003cb\u0026c\u003ed")"},
      {"/'\x7f", "\"/'\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"\xff", R"("\ufffd")"},
      {"\xc3(", R"("\ufffd(")"},
      {"\x80\xbf", R"("\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // encoded surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xe2\x80", R"("\ufffd\ufffd")"},                      // cut short
  };
  for (const Case& c : cases) {
    // The prefix shows that appendString appends to the buffer rather than replacing it.
    std::string out = "prefix:";
    appendString(out, c.value);
    EXPECT_EQ(out, "prefix:" + c.json) << c.value;
  }
}

TEST(Writer, CompactObjectInMemberOrder) {
  base::Result<std::string> empty = writeCompactObject({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value, "{}");
  // Members come out in the order given, not sorted, and names are escaped like values.
  base::Result<std::string> object = writeCompactObject({{"z", "1"}, {"a", ""}, {"k<", "\n"}});
  ASSERT_TRUE(object.ok());
  EXPECT_EQ(object.value, R"({"z":"1","a":"","k\u003c":"\n"})");
}

}  // namespace
}  // namespace tollcaller::json
