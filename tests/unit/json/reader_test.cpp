/*
 * Tests the cursor and key matcher on documents that checkSyntax has first accepted. String
 * literals decode to UTF-8: escapes and surrogate pairs are resolved, and bad input becomes
 * U+FFFD. Objects are walked with peek, enter, next, readKey and then readString or skip for each
 * member. Deep nesting is skipped in one call. matchKey folds case and a few Unicode look-alikes,
 * but prefers an exact match.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/cursor.h"
#include "json/key_match.h"
#include "json/syntax.h"

namespace tollcaller::json {
namespace {

// Each literal must pass checkSyntax first, since the cursor is only handed checked input.
std::string decoded(const std::string& literal) {
  EXPECT_FALSE(checkSyntax(literal)) << literal;
  Cursor cursor(literal);
  // Starts non-empty, so a readString that appended instead of replacing the text would fail every
  // case.
  std::string out = "stale";
  cursor.readString(out);
  return out;
}

TEST(Reader, StringDecoding) {
  struct Case {
    std::string literal, text;
  };
  // Unpaired surrogates and invalid raw bytes each turn into U+FFFD one at a time, while a valid
  // pair after a bad half still decodes normally.
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00C9\u20ac")", "\xc3\xa9\xc3\x89\xe2\x82\xac"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud834\udd1e")", "\xf0\x9d\x84\x9e"},
      {R"("\uD834\uDD1E")", "\xf0\x9d\x84\x9e"},
      // Unpaired halves become U+FFFD one escape at a time.
      {R"("\ud800")", "\xef\xbf\xbd"},
      {R"("\udd1e\ud834")", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"("\ud800x")", "\xef\xbf\xbdx"},
      {R"("\ud800\ud800\udc00")", "\xef\xbf\xbd\xf0\x90\x80\x80"},
      {R"("\ud800\u0041")",
       "\xef\xbf\xbd"
       "A"},
      {R"("\ud800\n")", "\xef\xbf\xbd\n"},
      {R"("\ud800\\")", "\xef\xbf\xbd\\"},
      // Raw bytes: valid UTF-8 stays, each byte that starts no valid sequence is U+FFFD.
      {"\"caf\xc3\xa9 \xef\xbf\xbd\"", "caf\xc3\xa9 \xef\xbf\xbd"},
      {"\"\xff\xc3(\xe2\x82\"", "\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd"},
      // An encoded surrogate and an overlong form: one U+FFFD for each of their five bytes.
      {"\"\xed\xa0\x80\xc0\xaf\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.literal), c.text) << c.literal;
}

TEST(Reader, WalksMembersAndSkipsAnyValue) {
  // The skipped values hide brackets, braces and an escaped quote inside strings, so skip must
  // track string state. "x\\" ends in an escaped backslash, so the next quote closes it.
  const std::string doc =
      R"( { "skip1" : {"a":[1,{"b":"}]\"{["}],"c":{}} , "keep":"v", "skip2":[[],[[-1.5e3]]],)"
      R"( "s":"x\\", "n":null, "t":true, "last":[ ] } )";
  ASSERT_FALSE(checkSyntax(doc));
  Cursor cursor(doc);
  ASSERT_EQ(cursor.peek(), Kind::Object);
  cursor.enter();
  std::string key, value, seen;
  // next returns false after the last member. Each member needs readKey, then either a value read
  // or skip, before the next call.
  while (cursor.next()) {
    cursor.readKey(key);
    const Kind kind = cursor.peek();
    seen += key + "=" + std::string(kindName(kind));
    if (kind == Kind::String) {
      cursor.readString(value);
      seen += "(" + value + ")";
    } else {
      cursor.skip();
    }
    seen += " ";
  }
  EXPECT_EQ(seen,
            "skip1=object keep=string(v) skip2=array s=string(x\\) n=null t=boolean "
            "last=array ");
}

TEST(Reader, SkipsTheDeepestNestingWithoutRecursion) {
  // The outer array plus maxDepth-1 alternating levels makes exactly maxDepth, which checkSyntax
  // must still accept. Even steps open an object member and odd steps open an array.
  const size_t levels = static_cast<size_t>(maxDepth) - 1;
  std::string doc = "[";
  for (size_t i = 0; i < levels; ++i) doc += i % 2 ? "[" : "{\"k\":";
  doc += "0";
  // Counts back down, so each level is closed by the bracket that matches the way it was opened.
  for (size_t i = levels; i-- > 0;) doc += i % 2 ? "]" : "}";
  doc += ",\"after\"]";
  ASSERT_FALSE(checkSyntax(doc));
  Cursor cursor(doc);
  cursor.enter();
  ASSERT_TRUE(cursor.next());
  // One skip must step over the whole nested value, leaving the cursor on the trailing "after".
  cursor.skip();
  ASSERT_TRUE(cursor.next());
  std::string value;
  cursor.readString(value);
  EXPECT_EQ(value, "after");
  EXPECT_FALSE(cursor.next());
}

TEST(Reader, KeyMatching) {
  // A result equal to the key count, 4, means no field matched.
  const std::string_view keys[] = {"payTo", "productId", "asset", "network"};
  struct Case {
    std::string key;
    size_t field;
  };
  // ASCII case folds, and so do U+017F onto s and U+212A onto k. Other accented letters, dotless
  // i, trailing spaces, prefixes and the empty key do not match.
  const Case cases[] = {
      {"payTo", 0},
      {"PAYTO", 0},
      {"payto", 0},
      {"PayTo", 0},
      {"productID", 1},
      {"a\xc5\xbf\x73\x65t", 2},  // U+017F long s
      {"A\xc5\xbfSET", 2},
      {"networ\xe2\x84\xaa", 3},  // U+212A Kelvin sign
      {"pay", 4},
      {"payTo ", 4},
      {"pay\xc3\xa9o", 4},
      {"productI\xc4\x8f", 4},
      {"product\xc4\xb1"
       "d",
       4},  // dotless i is not folded onto i
      {"", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(matchKey(c.key, keys, 4), c.field) << c.key;
}

TEST(Reader, ExactKeyWinsOverAFoldedOne) {
  const std::string_view keys[] = {"Name", "name"};
  // "name" equals the second key exactly, so it wins over the first, which only folds to it.
  // "NAME" matches neither exactly and gets 0, the first folded match.
  EXPECT_EQ(matchKey("name", keys, 2), 1u);
  EXPECT_EQ(matchKey("NAME", keys, 2), 0u);
}

}  // namespace
}  // namespace tollcaller::json
