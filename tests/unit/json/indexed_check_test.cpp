// The check that walks the structural index against the byte-by-byte check it must agree with,
// message for message, on documents long enough for the index to cover most of them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "arriving_bytes.h"
#include "base/sink.h"
#include "json/checkpoints.h"
#include "json/indent.h"
#include "json/syntax.h"
#include "repeat.h"

namespace tollcaller::json {
namespace {

using tollcaller::testing::repeat;

// Every kind of token and the places where they meet block edges: strings with and without
// escapes, numbers of every shape (one longer than the number window), literals, empty and
// nested containers, and white space of all four kinds.
std::string sampleDocument() {
  std::string doc = "{\"list\": [\n";
  for (size_t i = 0; i < 40; ++i) {
    doc += "  {\"id\":" + std::to_string(i * 7919) + ", \"s\":\"plain " + std::string(i % 9, 'x') +
           "\",\"esc\":\"a\\\"b\\\\c\\/\\u00e9\\n" + std::string(i % 5, '\\') +
           std::string(i % 5, '\\') + "\",";
    doc += "\"n\":[-0,1.5e+3,-12.25E-07,0.10,123456789012345678901234,1e5],\t\"t\":true,";
    doc += "\"f\":false,\"z\":null,\"e\":{ },\"a\":[\r\n],\"d\":" + repeat("[", i % 6) +
           "\"\xe2\x80\xa8\"" + repeat("]", i % 6) + "}" + (i == 39 ? "" : ",") + "\n";
  }
  doc += "]}";
  return doc;
}

std::string arrivingIndexedVerdict(std::string_view doc, size_t step) {
  testing::Trickle bytes(doc, step);
  return testing::verdictOf(checkSyntaxIndexed(bytes.base(), bytes));
}

void expectSameVerdict(const std::string& doc) {
  const std::string reference = testing::verdictOf(checkSyntax(doc));
  ASSERT_EQ(testing::verdictOf(checkSyntaxIndexed(doc)), reference) << doc;
  ASSERT_EQ(arrivingIndexedVerdict(doc, 61), reference) << doc;
}

TEST(IndexedCheck, AcceptsTheSampleAtEveryAlignment) {
  const std::string doc = sampleDocument();
  for (size_t lead = 0; lead < 64; ++lead) {
    const std::string shifted = std::string(lead, ' ') + doc;
    EXPECT_FALSE(checkSyntaxIndexed(shifted)) << lead;
  }
}

// The checkpoints the indexed check takes (inside long strings too) are the byte-by-byte check's,
// and places where the layout can start afresh: laid out in stretches from them, the document
// prints the same bytes.
TEST(IndexedCheck, CheckpointsLayOutTheSame) {
  const std::string doc = sampleDocument() + std::string(100, ' ');
  const std::string longString =
      "[\"" + std::string(3000, 'y') + "\xe2\x80\xa8\\\"<\"," + doc + "]";
  for (const std::string* body : {&doc, &longString}) {
    base::StringSink whole;
    ASSERT_FALSE(writeIndented(whole, *body, nullptr));
    for (size_t spacing : {size_t{1}, size_t{97}, size_t{1000}}) {
      Checkpoints marks(spacing);
      ASSERT_TRUE(marks.reserve(body->size()));
      ASSERT_FALSE(checkSyntaxIndexed(*body, &marks));
      ASSERT_GT(marks.points().size(), 2u);
      Checkpoints reference(spacing);
      ASSERT_TRUE(reference.reserve(body->size()));
      ASSERT_FALSE(checkSyntax(*body, &reference));
      ASSERT_EQ(marks.points().size(), reference.points().size()) << spacing;
      for (size_t i = 0; i < marks.points().size(); ++i) {
        const Checkpoint& got = marks.points()[i];
        const Checkpoint& want = reference.points()[i];
        EXPECT_TRUE(got.offset == want.offset && got.depth == want.depth &&
                    got.inString == want.inString)
            << spacing << " #" << i << " at " << got.offset << " against " << want.offset;
      }
      base::StringSink stretched;
      ASSERT_FALSE(writeIndented(stretched, *body, &marks, 0));
      EXPECT_TRUE(stretched.text() == whole.text()) << spacing;
    }
  }
}

// One to three bytes changed, put in or taken out, from an alphabet of the bytes that matter to
// the grammar: each change is an error somewhere, or none, and both checks must name the same.
TEST(IndexedCheck, SameVerdictAsByteByByteOnChangedDocuments) {
  const std::string doc = sampleDocument();
  std::string alphabet = "\"\\{}[],: \t\n\r0123456789-+.eEtrufalsnx<&\x01\x1f\xe2\xff";
  alphabet += '\0';
  std::mt19937 rng(26);
  for (int round = 0; round < 4000; ++round) {
    std::string changed = doc;
    for (auto n = 1 + rng() % 3; n > 0; --n) {
      const size_t at = rng() % changed.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0:
          changed[at] = c;
          break;
        case 1:
          changed.insert(at, 1, c);
          break;
        default:
          changed.erase(at, 1);
          break;
      }
    }
    expectSameVerdict(changed);
  }
}

// Cut anywhere, the document ends inside every kind of token.
TEST(IndexedCheck, SameVerdictOnEveryPrefix) {
  const std::string doc = sampleDocument();
  for (size_t n = 0; n <= doc.size(); n += 1 + n % 3) expectSameVerdict(doc.substr(0, n));
}

TEST(IndexedCheck, NestingLimitWithinTheIndex) {
  for (size_t depth : {size_t{maxDepth}, size_t{maxDepth} + 1}) {
    const std::string doc = repeat("[", depth) + repeat("]", depth) + std::string(200, ' ');
    expectSameVerdict(doc);
    expectSameVerdict(repeat("{\"k\":", depth) + "1" + repeat("}", depth) + std::string(200, ' '));
  }
}

}  // namespace
}  // namespace tollcaller::json
