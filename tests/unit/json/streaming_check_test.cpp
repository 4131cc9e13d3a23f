#include "json/streaming_check.h"

#include <gtest/gtest.h>

#include <string>

#include "base/byte_buffer.h"
#include "json/syntax.h"

namespace tollcaller::json {
namespace {

// A document above the size at which the check gets a thread of its own.
std::string bigArray() {
  std::string doc = "[";
  while (doc.size() < StreamingCheck::minimumBytes + 12345) doc += "{\"k\":\"v<&\",\"n\":-1.5e3},";
  doc.back() = ']';
  return doc;
}

// Delivers body into a buffer the way the transfer does: announced length, then pieces.
struct Delivery {
  base::ByteBuffer buffer;
  StreamingCheck check;

  void begin(size_t announced) {
    ASSERT_TRUE(buffer.reserve(announced));
    check.begin(buffer.data(), announced, buffer.capacity());
  }
  void deliver(std::string_view bytes, size_t piece = 65536) {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      ASSERT_TRUE(buffer.append(bytes.data() + at, std::min(piece, bytes.size() - at)));
      check.arrived(buffer.size());
    }
  }
};

std::string verdictText(const base::MaybeError& err) { return err ? err->message() : "ok"; }

TEST(StreamingCheck, SameVerdictAsTheCheckOfTheWholeBody) {
  const std::string doc = bigArray();
  for (const std::string& body :
       {doc, "[x" + doc, doc + "]", doc.substr(0, doc.size() - 1),
        doc.substr(0, doc.size() / 2) + "\x01" + doc.substr(doc.size() / 2 + 1)}) {
    Delivery d;
    d.begin(body.size());
    d.deliver(body);
    d.check.end(body.size(), true);
    const std::optional<Verdict> verdict = d.check.verdictFor(d.buffer.view());
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdictText(verdict->error), verdictText(checkSyntax(body)));
  }
}

TEST(StreamingCheck, NoVerdictUnlessItFollowedThisWholeBody) {
  const std::string doc = bigArray();
  {  // cut off halfway
    Delivery d;
    d.begin(doc.size());
    d.deliver(doc.substr(0, doc.size() / 2));
    d.check.end(d.buffer.size(), false);
    EXPECT_FALSE(d.check.verdictFor(d.buffer.view()).has_value());
  }
  {  // another stretch of the same memory
    Delivery d;
    d.begin(doc.size());
    d.deliver(doc);
    d.check.end(doc.size(), true);
    EXPECT_FALSE(d.check.verdictFor(d.buffer.view().substr(0, 10)).has_value());
    EXPECT_TRUE(d.check.verdictFor(d.buffer.view()).has_value());
  }
  {  // a small body is not worth a thread: the printer checks it
    Delivery d;
    d.begin(100);
    d.deliver("[1,2]");
    d.check.end(5, true);
    EXPECT_FALSE(d.check.verdictFor(d.buffer.view()).has_value());
  }
  {  // never told the end: letting go of it does not wait for bytes that will not come
    Delivery d;
    d.begin(doc.size());
    d.deliver(doc.substr(0, 1000));
  }
}

}  // namespace
}  // namespace tollcaller::json
