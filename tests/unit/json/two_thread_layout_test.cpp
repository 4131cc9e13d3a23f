// Large documents are laid out in stretches on two threads; the bytes must be exactly those of
// laying out the whole document on one.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/sink.h"
#include "json/checkpoints.h"
#include "json/indent.h"
#include "json/print_json.h"
#include "json/syntax.h"
#include "json/two_thread_layout.h"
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

// The hand-over between the writing thread and the helper, in both orders that could lose a
// wake-up: the helper's output made ready before the writer waits for it (the writer is held
// in the stretch before until the helper has gone on past it), and a slot made free before
// the helper waits for it (the helper is held until the writer has gone on past freeing it).
// Stretch i starts at checkpoint i - 1; the helper lays out the odd ones.
struct Meeting {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread::id writer;
  std::vector<const unsigned char*> starts;
  std::set<std::pair<bool, size_t>> entered;  // (on the helper, stretch)
};
Meeting* meeting = nullptr;

bool heldRange(OutputBuffer& out, const unsigned char* begin, const unsigned char* end,
               size_t depth, bool inString, bool last, const bool* giveUp) {
  Meeting& m = *meeting;
  {
    std::unique_lock<std::mutex> lock(m.mutex);
    const bool onHelper = std::this_thread::get_id() != m.writer;
    size_t stretch = 0;
    while (stretch < m.starts.size() && m.starts[stretch] != begin) ++stretch;
    m.entered.insert({onHelper, stretch});
    m.changed.notify_all();
    const auto reached = [&](bool helper, size_t i) { return m.entered.count({helper, i}) > 0; };
    if (!onHelper && stretch == 0) m.changed.wait(lock, [&] { return reached(true, 3); });
    if (onHelper && stretch == 3) m.changed.wait(lock, [&] { return reached(false, 2); });
  }
  return rangeLayout()(out, begin, end, depth, inString, last, giveUp);
}

TEST(TwoThreadLayout, HandOversMadeBeforeTheOtherThreadWaitsAreSeen) {
  const std::string doc = mixedDocument(300000);
  Checkpoints marks(4096);
  ASSERT_TRUE(marks.reserve(doc.size()));
  ASSERT_FALSE(checkSyntax(doc, &marks));
  ASSERT_GT(marks.points().size(), 6u);
  const auto* begin = reinterpret_cast<const unsigned char*>(doc.data());
  Meeting m;
  m.writer = std::this_thread::get_id();
  m.starts.push_back(begin);
  for (const Checkpoint& point : marks.points()) m.starts.push_back(begin + point.offset);
  meeting = &m;
  base::StringSink sink;
  ASSERT_TRUE(layOutOnTwoThreads(heldRange, sink, begin, begin + doc.size(), marks.points()));
  meeting = nullptr;
  EXPECT_TRUE(sink.text() == onOneThread(doc));
  EXPECT_EQ(m.entered.count({true, 3}), 1u);  // the helper did lay that stretch out
}

}  // namespace
}  // namespace tollcaller::json
