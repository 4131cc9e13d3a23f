// Large documents are laid out in stretches on two threads; the bytes must be exactly those of
// laying out the whole document on one.
#include <gtest/gtest.h>

#include <string>

#include "base/sink.h"
#include "json/checkpoints.h"
#include "json/indent.h"
#include "json/print_json.h"
#include "json/syntax.h"
#include "repeat.h"

namespace tollcaller::json {
namespace {

using tollcaller::testing::repeat;

// Everything that changes how a stretch is laid out: escapes, white space between tokens, empty
// containers with and without it, long strings (plain, and full of escapes, U+2028 and text
// the printer escapes, where checkpoints fall inside them), nesting deeper than the short new
// line covers, and now and then an element whose layout is far larger than its stretch.
std::string mixedDocument(size_t atLeast) {
  std::string doc = "{\"items\": [\n";
  for (size_t i = 0; doc.size() < atLeast; ++i) {
    doc +=
        "  {\"id\":" + std::to_string(i) + ",\"name\":\"a<b & c>d \xe2\x80\xa8 \\\"q\\\" \\\\\",";
    doc += "\"e\":{ },\"f\":[],\"g\":[ \n ],\"n\":[1.5e3,-0,true,false,null],";
    doc += "\"long\":\"" + std::string(i % 7 * 300, 'x') + "\",";
    doc += "\"busy\":\"" +
           repeat("ab\\\"c\xe2\x80\xa8<&\\\\d\xe4\xb8\xad \\u00e9\xe2\x80\xa9", i % 5 * 40) + "\",";
    doc += "\"deep\":" + repeat("[", i % 40) + "7" + repeat("]", i % 40) + "}";
    if (i % 500 == 499) doc += ",\n" + repeat("[", 3000) + repeat("]", 3000);
    doc += i % 3 == 0 ? " ,\r\n" : ",";
  }
  doc += "{}]}";
  return doc;
}

std::string onOneThread(std::string_view doc) {
  base::StringSink sink;
  EXPECT_FALSE(writeIndented(sink, doc, nullptr));
  return sink.text();
}

TEST(TwoThreadLayout, SameBytesAsOneThread) {
  const std::string doc = mixedDocument(largeDocumentBytes + 300000);
  ASSERT_FALSE(checkSyntax(doc));
  const std::string expected = onOneThread(doc);
  // The usual spacing, and fine ones for many hand-overs between the threads and checkpoints
  // at every kind of place.
  for (size_t spacing : {stretchBytes, size_t{4096}, size_t{997}}) {
    Checkpoints marks(spacing);
    ASSERT_TRUE(marks.reserve(doc.size()));
    ASSERT_FALSE(checkSyntax(doc, &marks));
    ASSERT_GT(marks.points().size(), 3u) << spacing;
    base::StringSink sink;
    EXPECT_FALSE(writeIndented(sink, doc, &marks));
    EXPECT_TRUE(sink.text() == expected) << "spacing " << spacing;
  }
}

// Each checkpoint is where the layout can start afresh: after a comma, or inside a string but
// not right after a backslash nor within two bytes after a 0xE2, with the nesting as counted
// from the start.
TEST(TwoThreadLayout, CheckpointsSitWhereTheLayoutCanStartAfresh) {
  const std::string doc = mixedDocument(300000);
  Checkpoints marks(61);
  ASSERT_TRUE(marks.reserve(doc.size()));
  ASSERT_FALSE(checkSyntax(doc, &marks));
  ASSERT_GT(marks.points().size(), 1000u);
  size_t inStrings = 0, previous = 0, depth = 0, at = 0;
  bool inString = false, escaped = false;
  for (const Checkpoint& point : marks.points()) {
    EXPECT_GE(point.offset, previous + 61);
    previous = point.offset;
    for (; at < point.offset; ++at) {
      const char c = doc[at];
      if (inString) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          inString = false;
        }
      } else if (c == '"') {
        inString = true;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        --depth;
      }
    }
    ASSERT_EQ(point.inString, inString) << point.offset;
    EXPECT_EQ(point.depth, depth) << point.offset;
    if (inString) {
      ++inStrings;
      EXPECT_FALSE(escaped) << point.offset;
      EXPECT_NE(doc[point.offset - 1], '\\') << point.offset;
      EXPECT_NE(doc[point.offset - 1], '\xe2') << point.offset;
      EXPECT_NE(doc[point.offset - 2], '\xe2') << point.offset;
    } else {
      EXPECT_EQ(doc[point.offset - 1], ',') << point.offset;
    }
  }
  EXPECT_GT(inStrings, 100u);
}

TEST(TwoThreadLayout, ThePrinterTakesTheSameWay) {
  const std::string doc = mixedDocument(largeDocumentBytes + 1000);
  base::StringSink sink;
  EXPECT_FALSE(printJSON(sink, doc));
  EXPECT_TRUE(sink.text() == onOneThread(doc));
}

}  // namespace
}  // namespace tollcaller::json
