#include "json/print_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repeat.h"

namespace tollcaller::json {
namespace {

std::string printed(std::string_view body) {
  base::StringSink sink;
  base::MaybeError err = printJSON(sink, body);
  EXPECT_FALSE(err) << err->message();
  return sink.text();
}

using tollcaller::testing::repeat;

// Remembers the size of every write, to see how the output was handed over.
class RecordingSink final : public base::Sink {
 public:
  void write(std::string_view bytes) override {
    sizes.push_back(bytes.size());
    text.append(bytes);
  }
  std::vector<size_t> sizes;
  std::string text;
};

TEST(PrintJSON, Layout) {
  struct Case {
    std::string body, out;
  };
  const Case cases[] = {
      {"null", "null\n"},
      {" 42 \n", "42\n"},
      {"\"a b\"", "\"a b\"\n"},
      {"[]", "[]\n"},
      {"[ ]", "[]\n"},
      {"{ \r\n\t}", "{}\n"},
      {"[[]]", "[\n  []\n]\n"},
      {"  {\"b\":[1,{\"c\":\"x<y\"},[]],\"a\":{},\"n\":null}\n",
       "{\n"
       "  \"b\": [\n"
       "    1,\n"
       "    {\n"
       "      \"c\": \"x\\u003cy\"\n"
       "    },\n"
       "    []\n"
       "  ],\n"
       "  \"a\": {},\n"
       "  \"n\": null\n"
       "}\n"},
      {"[[1,[2]],[],{}]", "[\n  [\n    1,\n    [\n      2\n    ]\n  ],\n  [],\n  {}\n]\n"},
      {"{\"k\":1,\"k\":2}", "{\n  \"k\": 1,\n  \"k\": 2\n}\n"},
      {"[1.50e+3, -0,1E2 ,0.10,true,false]",
       "[\n  1.50e+3,\n  -0,\n  1E2,\n  0.10,\n  true,\n  false\n]\n"},
      {"{ \"a\" : { \"b\" : [ ] } , \"c\":[{ }] }",
       "{\n  \"a\": {\n    \"b\": []\n  },\n  \"c\": [\n    {}\n  ]\n}\n"},
      // Strings keep their white space and structural bytes.
      {"[\" {,}: [ ] \"]", "[\n  \" {,}: [ ] \"\n]\n"},
      // White space that runs to the end of a 64-byte block, or over whole blocks, is dropped.
      {"[" + std::string(63, ' ') + "1]", "[\n  1\n]\n"},
      {"[" + std::string(200, ' ') + "1,\n" + std::string(130, '\t') + "2]", "[\n  1,\n  2\n]\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.body), c.out) << c.body;
}

TEST(PrintJSON, EscapesAddedInsideStringsOnly) {
  struct Case {
    std::string body, out;
  };
  const Case cases[] = {
      {"\"a&b\"", "\"a\\u0026b\"\n"},
      {"\"x<y>\"", "\"x\\u003cy\\u003e\"\n"},
      {"{\"<k>\":\"&\"}", "{\n  \"\\u003ck\\u003e\": \"\\u0026\"\n}\n"},
      {"\"\xe2\x80\xa8|\xe2\x80\xa9\"", "\"\\u2028|\\u2029\"\n"},
      // Other characters led by E2, and a separator cut short by the closing quote, stay raw.
      {"\"\xe2\x82\xac \xe2\x80\xaa \xe2\x80\"", "\"\xe2\x82\xac \xe2\x80\xaa \xe2\x80\"\n"},
      {"\"caf\xc3\xa9\"", "\"caf\xc3\xa9\"\n"},
      {"\"\xff\xfe\xc3(\"", "\"\xff\xfe\xc3(\"\n"},
      // Escapes already present stay as written, without a second escaping.
      {R"("\u003c \u00e9 \/ \" \\ \n \ud800")", R"("\u003c \u00e9 \/ \" \\ \n \ud800")"
                                                "\n"},
      {R"("\\<")", R"("\\\u003c")"
                   "\n"},
      {R"("\"&")", R"("\"\u0026")"
                   "\n"},
      {"\"/'\x7f\"", "\"/'\x7f\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.body), c.out) << c.body;
}

// Special bytes at every distance from the string's start exercise the bulk copy's edges.
TEST(PrintJSON, EscapesAtEveryOffsetOfALongString) {
  for (size_t at = 0; at < 40; ++at) {
    std::string body = "\"" + std::string(50, '.') + "\"";
    body.replace(1 + at, 3, "&\xe2\x80\xa8");
    std::string out =
        "\"" + std::string(at, '.') + "\\u0026\\u2028" + std::string(50 - at - 3, '.') + "\"\n";
    EXPECT_EQ(printed(body), out) << at;
  }
}

TEST(PrintJSON, RefusedBodiesWriteNothing) {
  struct Case {
    std::string body, message;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {" \n", "unexpected end of JSON input"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"01", "invalid character '1' after top-level value"},
      {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value"},
      {"<!DOCTYPE html>", "invalid character '<' looking for beginning of value"},
      {"[1,2,3] x", "invalid character 'x' after top-level value"},
      {"tru", "invalid character ' ' in literal true (expecting 'e')"},
  };
  for (const Case& c : cases) {
    base::StringSink sink;
    base::MaybeError err = printJSON(sink, c.body);
    ASSERT_TRUE(err) << c.body;
    EXPECT_EQ(err->message(), "response is not JSON: " + c.message) << c.body;
    ASSERT_NE(err->cause(), nullptr);
    EXPECT_EQ(err->cause()->message(), c.message);
    EXPECT_EQ(sink.text(), "") << c.body;
  }
}

// A refusal far into a body that would print more than the output buffer holds still leaves
// the sink untouched.
TEST(PrintJSON, LateRefusalOfALargeBodyWritesNothing) {
  std::string body = "[" + repeat("\"0123456789abcdef0123456789abcdef\",", 100000) + "1,]";
  RecordingSink sink;
  base::MaybeError err = printJSON(sink, body);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(),
            "response is not JSON: invalid character ']' looking for beginning of value");
  EXPECT_TRUE(sink.sizes.empty());
}

TEST(PrintJSON, LargeOutputGoesOutInFewLargeWrites) {
  const size_t n = 200000;
  std::string body = "[" + repeat("{\"id\":12345,\"name\":\"a<b\"},", n - 1) + "{}]";
  RecordingSink sink;
  ASSERT_FALSE(printJSON(sink, body));
  const std::string item = "  {\n    \"id\": 12345,\n    \"name\": \"a\\u003cb\"\n  },\n";
  EXPECT_EQ(sink.text, "[\n" + repeat(item, n - 1) + "  {}\n]\n");
  ASSERT_GT(sink.text.size(), size_t{8} << 20);
  EXPECT_LE(sink.sizes.size(), sink.text.size() / (size_t{1} << 19) + 1);
  EXPECT_EQ(sink.text.back(), '\n');
}

TEST(PrintJSON, StringLongerThanTheOutputBuffer) {
  const std::string big(3u << 20, 'x');
  EXPECT_EQ(printed("[\"" + big + "<\",\"" + big + "\"]"),
            "[\n  \"" + big + "\\u003c\",\n  \"" + big + "\"\n]\n");
}

// Checks the output of 10000 nested arrays line by line as it streams past, without keeping
// the hundred megabytes it amounts to.
class NestedArraysSink final : public base::Sink {
 public:
  explicit NestedArraysSink(size_t levels) : levels_(levels) {}

  void write(std::string_view bytes) override {
    ++writes;
    for (char c : bytes) {
      if (c != '\n') {
        line_ += c;
        continue;
      }
      // Lines 0..levels-1 open a level each, then the closers come back out.
      const size_t depth = line_index_ < levels_ ? line_index_ : 2 * levels_ - 1 - line_index_;
      const char bracket = line_index_ < levels_ ? '[' : ']';
      if (line_index_ + 1 == levels_) {
        if (line_ != std::string(2 * depth, ' ') + "[]") ++bad_lines;
        line_index_ = levels_;  // the innermost pair shares one line
      } else if (line_ != std::string(2 * depth, ' ') + bracket) {
        ++bad_lines;
      }
      ++line_index_;
      line_.clear();
    }
  }

  size_t linesSeen() const { return line_index_ - 1; }
  bool leftover() const { return !line_.empty(); }

  size_t writes = 0;
  size_t bad_lines = 0;

 private:
  size_t levels_;
  size_t line_index_ = 0;
  std::string line_;
};

TEST(PrintJSON, TenThousandNestedArrays) {
  const size_t levels = 10000;
  NestedArraysSink sink(levels);
  ASSERT_FALSE(printJSON(sink, repeat("[", levels) + repeat("]", levels)));
  EXPECT_EQ(sink.bad_lines, 0u);
  EXPECT_EQ(sink.linesSeen(), 2 * levels - 1);
  EXPECT_FALSE(sink.leftover());
  EXPECT_LT(sink.writes, 200u);

  base::StringSink refused;
  base::MaybeError err = printJSON(refused, repeat("[", levels + 1) + repeat("]", levels + 1));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "response is not JSON: invalid character '[' exceeded max depth");
  EXPECT_EQ(refused.text(), "");
}

}  // namespace
}  // namespace tollcaller::json
