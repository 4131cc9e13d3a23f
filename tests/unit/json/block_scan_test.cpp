#include "json/block_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/indent.h"
#include "plain_layout.h"

namespace tollcaller::json {
namespace {

using blocks::Byte;

// The string state byte by byte, the plain way: which quotes count and which bytes lie inside.
struct Expected {
  std::vector<bool> quote, inString;
};

Expected walk(const std::string& s) {
  Expected e{std::vector<bool>(s.size()), std::vector<bool>(s.size())};
  bool in = false, escaped = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool counts = s[i] == '"' && !escaped;
    escaped = !escaped && s[i] == '\\';
    if (counts) in = !in;
    e.quote[i] = counts;
    // A string spans its opening quote up to, not including, its closing quote.
    e.inString[i] = in;
  }
  return e;
}

bool bit(uint64_t mask, size_t i) { return ((mask >> i) & 1) != 0; }

// Runs of backslashes of every length across block edges are where the carries go wrong.
TEST(BlockScan, QuotesAndStringsMatchAPlainWalk) {
  std::mt19937 rng(7);
  const char alphabet[] = {'"', '\\', '\\', '\\', 'a', ' ', '{', '<'};
  for (int round = 0; round < 2000; ++round) {
    std::string s(64 * 4, 'a');
    for (char& c : s) c = alphabet[rng() % sizeof alphabet];
    const Expected e = walk(s);
    for (bool portable : {false, true}) {
      blocks::Scanner scanner;
      for (size_t b = 0; b < s.size(); b += blocks::blockBytes) {
        const auto* p = reinterpret_cast<const Byte*>(s.data() + b);
        const blocks::Masks m =
            scanner.next(portable ? blocks::classifyPortable(p) : blocks::classify(p));
        for (size_t i = 0; i < blocks::blockBytes; ++i) {
          ASSERT_EQ(bit(m.quote, i), e.quote[b + i]) << s << " at " << b + i;
          ASSERT_EQ(bit(m.inString, i), e.inString[b + i]) << s << " at " << b + i;
        }
      }
    }
  }
}

void expectSameMasks(const blocks::RawMasks& got, const blocks::RawMasks& want, size_t at) {
  EXPECT_EQ(got.quote, want.quote) << at;
  EXPECT_EQ(got.backslash, want.backslash) << at;
  EXPECT_EQ(got.structural, want.structural) << at;
  EXPECT_EQ(got.low, want.low) << at;
  EXPECT_EQ(got.special, want.special) << at;
}

TEST(BlockScan, ClassifiersAgreeOnEveryByte) {
  std::vector<Byte> bytes(256 + 64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<Byte>(i * 37 % 256);
  for (size_t at = 0; at + 64 <= bytes.size(); ++at) {
    const blocks::RawMasks portable = blocks::classifyPortable(bytes.data() + at);
    expectSameMasks(blocks::classify(bytes.data() + at), portable, at);
#ifdef TOLLCALLER_JSON_NEON
    expectSameMasks(blocks::classifyNeon(bytes.data() + at), portable, at);
#endif
  }
}

// Random well-formed documents: every token kind, white space anywhere between tokens, escapes
// and the escaped bytes at every offset, so that each block edge cuts through each of them.
void randomValue(std::mt19937& rng, std::string& out, int depth) {
  auto space = [&] {
    static const char* const spaces[] = {"", "", "", " ", "\n    ", "\t", " \r\n"};
    out += spaces[rng() % 7];
  };
  auto str = [&] {
    static const char* const pieces[] = {"a",
                                         "text ",
                                         "\\\"",
                                         "\\\\",
                                         "\\u00e9",
                                         "<",
                                         ">",
                                         "&",
                                         "\xe2\x80\xa8",
                                         "\xe2\x80\xa9",
                                         "\xe2\x82\xac",
                                         "\\/",
                                         "\\n",
                                         "\xc3\xa9",
                                         "0123456789abcdefghijklmnopqrstuvwxyz0123456789"};
    out += '"';
    for (auto n = rng() % 6; n > 0; --n) out += pieces[rng() % 15];
    out += '"';
  };
  const auto kind = depth > 6 ? rng() % 4 : rng() % 7;
  switch (kind) {
    case 0:
      str();
      break;
    case 1:
      out += std::to_string(static_cast<int>(rng() % 200000) - 100000) + ".5e+3";
      break;
    case 2:
      out += rng() % 2 ? "true" : "null";
      break;
    case 3:
      out += "-0";
      break;
    default: {
      const bool object = kind == 4;
      out += object ? '{' : '[';
      for (decltype(rng()) n = rng() % 5, i = 0; i < n; ++i) {
        if (i != 0) out += ',';
        space();
        if (object) {
          str();
          space();
          out += ':';
          space();
        }
        randomValue(rng, out, depth + 1);
        space();
      }
      out += object ? '}' : ']';
    }
  }
}

TEST(BlockScan, IndentMatchesAPlainReIndenter) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string doc;
    randomValue(rng, doc, 0);
    if (round % 3 == 0) doc = " \n" + doc + "\t ";
    base::StringSink sink;
    ASSERT_FALSE(writeIndented(sink, doc));
    ASSERT_EQ(sink.text(), testing::plainLayout(doc)) << doc;
  }
}

}  // namespace
}  // namespace tollcaller::json
