// Large documents are laid out in stretches on two threads; the bytes must be exactly those of
// laying out the whole document on one.
#include <gtest/gtest.h>

#include <string>

#include "base/sink.h"
#include "json/checkpoints.h"
#include "json/indent.h"
#include "json/print_json.h"
#include "json/syntax.h"

namespace tollcaller::json {
namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// Everything that changes how a stretch is laid out: escapes, white space between tokens, empty
// containers with and without it, long strings, nesting deeper than the short new line covers,
// and now and then an element whose layout is far larger than the stretch it sits in.
std::string mixedDocument(size_t atLeast) {
  std::string doc = "{\"items\": [\n";
  for (size_t i = 0; doc.size() < atLeast; ++i) {
    doc +=
        "  {\"id\":" + std::to_string(i) + ",\"name\":\"a<b & c>d \xe2\x80\xa8 \\\"q\\\" \\\\\",";
    doc += "\"e\":{ },\"f\":[],\"g\":[ \n ],\"n\":[1.5e3,-0,true,false,null],";
    doc += "\"long\":\"" + std::string(i % 7 * 300, 'x') + "\",";
    doc += "\"deep\":" + repeat("[", i % 40) + "7" + repeat("]", i % 40) + "}";
    if (i % 500 == 499) doc += ",\n" + repeat("[", 3000) + repeat("]", 3000);
    doc += i % 3 == 0 ? " ,\r\n" : ",";
  }
  doc += "{}]}";
  return doc;
}

std::string onOneThread(std::string_view doc) {
  StringSink sink;
  EXPECT_FALSE(writeIndented(sink, doc, nullptr));
  return sink.text();
}

TEST(TwoThreadLayout, SameBytesAsOneThread) {
  const std::string doc = mixedDocument(kLargeDocumentBytes + 300000);
  ASSERT_FALSE(checkSyntax(doc));
  const std::string expected = onOneThread(doc);
  // The usual spacing, and a fine one for many hand-overs between the threads.
  for (size_t spacing : {kStretchBytes, size_t{4096}}) {
    Checkpoints marks(spacing);
    ASSERT_TRUE(marks.reserve(doc.size()));
    ASSERT_FALSE(checkSyntax(doc, &marks));
    ASSERT_GT(marks.points().size(), 3u) << spacing;
    StringSink sink;
    EXPECT_FALSE(writeIndented(sink, doc, &marks));
    EXPECT_TRUE(sink.text() == expected) << "spacing " << spacing;
  }
}

TEST(TwoThreadLayout, CheckpointsSitAfterACommaWithTheirDepth) {
  const std::string doc = "[" + repeat("{\"a\":[1,2],\"b\":\"x,y\"},", 100) + "0]";
  Checkpoints marks(64);
  ASSERT_TRUE(marks.reserve(doc.size()));
  ASSERT_FALSE(checkSyntax(doc, &marks));
  ASSERT_FALSE(marks.points().empty());
  size_t previous = 0;
  for (const Checkpoint& point : marks.points()) {
    EXPECT_EQ(doc[point.offset - 1], ',');
    EXPECT_GE(point.offset, previous + 64);
    previous = point.offset;
    // The depth is the nesting of the comma: count the open brackets before it.
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < point.offset; ++i) {
      if (doc[i] == '"') inString = !inString;
      if (inString) continue;
      if (doc[i] == '[' || doc[i] == '{') ++depth;
      if (doc[i] == ']' || doc[i] == '}') --depth;
    }
    EXPECT_EQ(point.depth, depth) << point.offset;
  }
}

TEST(TwoThreadLayout, ThePrinterTakesTheSameWay) {
  const std::string doc = mixedDocument(kLargeDocumentBytes + 1000);
  StringSink sink;
  EXPECT_FALSE(printJSON(sink, doc));
  EXPECT_TRUE(sink.text() == onOneThread(doc));
}

}  // namespace
}  // namespace tollcaller::json
