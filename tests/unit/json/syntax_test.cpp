#include "json/syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arriving_bytes.h"
#include "repeat.h"
#include "strings_over.h"

namespace tollcaller::json {
namespace {

// The verdict on the whole body; checked on the way to be the same when the body arrives in
// pieces, one byte at a time included, so every case below also tests every place where the
// checker can run out of bytes.
std::string messageOf(std::string_view body) {
  const std::string whole = testing::verdictOf(checkSyntax(body));
  for (size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}}) {
    if (step > 1 && body.size() > 100000) break;
    EXPECT_EQ(testing::arrivingVerdict(body, step), whole) << "step " << step << ": " << body;
  }
  // The end counts as a space: white space around the body changes no verdict, and it moves
  // every token against the windows and blocks of the fast paths.
  for (size_t lead : {size_t{0}, size_t{1}, size_t{37}, size_t{63}}) {
    const std::string padded = std::string(lead, ' ') + std::string(body) + std::string(200, ' ');
    EXPECT_EQ(testing::verdictOf(checkSyntax(padded)), whole) << lead << " blanks: " << body;
  }
  return whole;
}

using tollcaller::testing::repeat;
using tollcaller::testing::stringsOver;

struct Case {
  std::string body, message;
};

void expectMessages(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(messageOf(c.body), c.message) << "body: " << c.body;
}

TEST(Syntax, AcceptsOneValueOfAnyKind) {
  for (std::string body :
       {"null", " 42\n", "\"s\"", "true", "false", "-0", "0.10", "1E2", "1.50e+3", "-12.5E-07",
        "[]", "[ ]", "{ }", "{\"k\":1,\"k\":2}", " \t\r\n[1,{\"a\":[null,\"x\"]}] \t\r\n",
        "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\u00e9\\uD800\\udfff\\uABcd\"",
        "\"\xff\xfe\xc3(\xed\xa0\x80\"", "\"\x7f\xc2\x85\""}) {
    EXPECT_EQ(messageOf(body), "ok") << body;
  }
}

TEST(Syntax, EndOfInputBeforeTheValueIsComplete) {
  const std::string eof = "unexpected end of JSON input";
  expectMessages({{"", eof},
                  {" \t\r\n", eof},
                  {"\"abc", eof},
                  {"\"ab\\n", eof},
                  {"[", eof},
                  {"{", eof},
                  {"[1", eof},
                  {"[1 ", eof},
                  {"[1,", eof},
                  {"[true", eof},
                  {"[\"a\"", eof},
                  {"{\"a\"", eof},
                  {"{\"a\" ", eof},
                  {"{\"a\":", eof},
                  {"{\"a\":1", eof},
                  {"{\"a\":1,", eof},
                  {"[[[]]", eof},
                  {"{\"a\":{}", eof}});
}

// Where the body stops inside a token, the end reads as a space.
TEST(Syntax, EndOfInputInsideATokenNamesASpace) {
  auto space = [](std::string context) { return "invalid character ' ' " + context; };
  expectMessages({
      {"-", space("in numeric literal")},
      {"[-", space("in numeric literal")},
      {"1.", space("after decimal point in numeric literal")},
      {"1e", space("in exponent of numeric literal")},
      {"1E+", space("in exponent of numeric literal")},
      {"[1e-", space("in exponent of numeric literal")},
      {"t", space("in literal true (expecting 'r')")},
      {"tru", space("in literal true (expecting 'e')")},
      {"f", space("in literal false (expecting 'a')")},
      {"fals", space("in literal false (expecting 'e')")},
      {"n", space("in literal null (expecting 'u')")},
      {"{\"a\":nul", space("in literal null (expecting 'l')")},
      {"\"\\", space("in string escape code")},
      {"\"\\u", space("in \\u hexadecimal character escape")},
      {"[\"\\u12", space("in \\u hexadecimal character escape")},
      {"\"\\u123", space("in \\u hexadecimal character escape")},
  });
}

TEST(Syntax, InvalidCharacterContexts) {
  expectMessages({
      {"<html>", "invalid character '<' looking for beginning of value"},
      {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value"},
      {"+1", "invalid character '+' looking for beginning of value"},
      {"NaN", "invalid character 'N' looking for beginning of value"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[,1]", "invalid character ',' looking for beginning of value"},
      {"{\"a\":}", "invalid character '}' looking for beginning of value"},
      {"/* c */ 1", "invalid character '/' looking for beginning of value"},
      {"{1", "invalid character '1' looking for beginning of object key string"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"{'a':1}", "invalid character '\\'' looking for beginning of object key string"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\",1}", "invalid character ',' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"{\"a\":1]", "invalid character ']' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[1x", "invalid character 'x' after array element"},
      {"[01]", "invalid character '1' after array element"},
      {"[1}", "invalid character '}' after array element"},
      {"12x", "invalid character 'x' after top-level value"},
      {"nullx", "invalid character 'x' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"-01", "invalid character '1' after top-level value"},
      {"[1]]", "invalid character ']' after top-level value"},
      {"{\"a\":1} {\"b\":2}", "invalid character '{' after top-level value"},
      {"1 \n x", "invalid character 'x' after top-level value"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {"[\"a\x01\"]", "invalid character '\\x01' in string literal"},
      {std::string("\"\0\"", 3), "invalid character '\\x00' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\U0041\"", "invalid character 'U' in string escape code"},
      {"\"\\'\"", "invalid character '\\'' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"\"\\u\"", "invalid character '\"' in \\u hexadecimal character escape"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"[-]", "invalid character ']' in numeric literal"},
      {"-.5", "invalid character '.' in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"[1.]", "invalid character ']' after decimal point in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"1e+x", "invalid character 'x' in exponent of numeric literal"},
      {"1e+-1", "invalid character '-' in exponent of numeric literal"},
      {"tx", "invalid character 'x' in literal true (expecting 'r')"},
      {"trUe", "invalid character 'U' in literal true (expecting 'u')"},
      {"fxlse", "invalid character 'x' in literal false (expecting 'a')"},
      {"fa", "invalid character ' ' in literal false (expecting 'l')"},
      {"falx", "invalid character 'x' in literal false (expecting 's')"},
      {"nUll", "invalid character 'U' in literal null (expecting 'u')"},
      {"nuLl", "invalid character 'L' in literal null (expecting 'l')"},
  });
}

TEST(Syntax, OnlyTheFirstErrorCounts) {
  expectMessages({
      {"[1,]\"\t", "invalid character ']' looking for beginning of value"},
      {"{\"a\":tx} \"unterminated", "invalid character 'x' in literal true (expecting 'r')"},
      {"\"\x01\" \\", "invalid character '\\x01' in string literal"},
  });
}

// Control bytes are found wherever they sit relative to the bulk scanning of strings.
TEST(Syntax, ControlByteAtEveryOffsetOfALongString) {
  for (size_t at = 0; at < 70; ++at) {
    std::string body = "\"" + std::string(80, 'a') + "\"";
    body[1 + at] = '\x1f';
    EXPECT_EQ(messageOf(body), "invalid character '\\x1f' in string literal") << at;
    body[1 + at] = '\\';
    body[2 + at] = 'q';
    EXPECT_EQ(messageOf(body), "invalid character 'q' in string escape code") << at;
    body[2 + at] = '"';
    EXPECT_EQ(messageOf(body), "ok") << at;
    body.back() = ' ';  // the escaped quote does not close the string
    EXPECT_EQ(messageOf(body), "unexpected end of JSON input") << at;
  }
}

// Every short string of number bytes (and one other byte), as the first element of an array, as
// a later one and as the whole document: the verdict on the whole body, where numbers are taken
// a window at a time, must be the one reached byte by byte as the body arrives. Long numbers,
// around the window's 16 bytes, too.
TEST(Syntax, NumbersTakenAWindowAtATimeAsByByte) {
  std::vector<std::string> tokens = {
      "1234567890123456",      "123456789012345",   "-12345678901234",   "-1.2345678901e+10",
      "9.012791409663516e-06", "0.000000000000001", "1e+123456789012345"};
  for (std::string& t : stringsOver("01-+.eEx", 5)) tokens.push_back(std::move(t));
  const std::string tail = ",0,0,0,0,0,0,0,0,0,0]";
  for (const std::string& t : tokens) {
    for (const std::string& body : {"[" + t + tail, "[0," + t + tail, t + std::string(20, ' ')}) {
      const std::string whole = testing::verdictOf(checkSyntax(body));
      ASSERT_EQ(testing::arrivingVerdict(body, 1), whole) << body;
    }
  }
}

// Long arrays of numbers are taken a block of 64 bytes at a time: every short string of number
// bytes at several places in one must get the verdict of the byte-by-byte walk, and the
// checkpoints it takes (one every few bytes here) must be the walk's.
TEST(Syntax, NumbersTakenABlockAtATimeAsByByte) {
  const std::string run = repeat("1.25,-7,3e+2,0,", 12);
  for (const std::string& t : stringsOver("01-+.eE ]", 4)) {
    for (const char* lead : {"", "4,", "-0.5,12,"}) {
      const std::string body = "[5,6," + std::string(lead) + run + t + "," + run + "0]";
      const std::string whole = testing::verdictOf(checkSyntax(body));
      ASSERT_EQ(testing::arrivingVerdict(body, 1), whole) << body;
    }
  }
  const std::string body = "[" + repeat("-12.5e+3,4,", 200) + "0]";
  for (size_t spacing : {size_t{1}, size_t{7}, size_t{100}}) {
    Checkpoints whole(spacing), byByte(spacing);
    ASSERT_TRUE(whole.reserve(body.size()) && byByte.reserve(body.size()));
    testing::Trickle bytes(body, 1);
    ASSERT_FALSE(checkSyntax(body, &whole));
    ASSERT_FALSE(checkSyntax(bytes.base(), bytes, &byByte));
    ASSERT_EQ(whole.points().size(), byByte.points().size()) << spacing;
    for (size_t i = 0; i < whole.points().size(); ++i) {
      EXPECT_EQ(whole.points()[i].offset, byByte.points()[i].offset) << spacing << " " << i;
      EXPECT_EQ(whole.points()[i].depth, byByte.points()[i].depth);
    }
  }
}

TEST(Syntax, NestingLimit) {
  const size_t limit = static_cast<size_t>(maxDepth);
  EXPECT_EQ(messageOf(repeat("[", limit) + repeat("]", limit)), "ok");
  EXPECT_EQ(messageOf(repeat("{\"k\":", limit - 1) + "{}" + repeat("}", limit - 1)), "ok");
  const std::string tooDeep = "invalid character '[' exceeded max depth";
  EXPECT_EQ(messageOf(repeat("[", limit + 1)), tooDeep);
  EXPECT_EQ(messageOf(repeat("[", limit + 1) + repeat("]", limit + 1)), tooDeep);
  EXPECT_EQ(messageOf(repeat("[", limit) + "{"), "invalid character '{' exceeded max depth");
  EXPECT_EQ(messageOf(repeat("{\"k\":", limit) + "[1]" + repeat("}", limit)),
            "invalid character '[' exceeded max depth");
  // Closing a level makes room again.
  EXPECT_EQ(messageOf("[" + repeat("[", limit - 1) + repeat("]", limit - 1) + "," +
                      repeat("[", limit - 1) + repeat("]", limit - 1) + "]"),
            "ok");
}

}  // namespace
}  // namespace tollcaller::json
