#include "json/block_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/indent.h"
#include "json/number_batch.h"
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
  EXPECT_EQ(got.space, want.space) << at;
  EXPECT_EQ(got.control, want.control) << at;
}

TEST(BlockScan, ClassifiersAgreeOnEveryByte) {
  std::vector<Byte> bytes(256 + 64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<Byte>(i * 37 % 256);
  for (size_t at = 0; at + 64 <= bytes.size(); ++at) {
    const blocks::RawMasks portable = blocks::classifyPortable(bytes.data() + at);
    expectSameMasks(blocks::classify(bytes.data() + at), portable, at);
#ifdef TOLLCALLER_JSON_AVX2
    if (blocks::haveAvx2()) expectSameMasks(blocks::classifyAvx2(bytes.data() + at), portable, at);
#endif
#ifdef TOLLCALLER_JSON_NEON
    expectSameMasks(blocks::classifyNeon(bytes.data() + at), portable, at);
#endif
  }
}

// The check reads only some classes, and the bytes of numbers.
void expectSameNumberBytes(const blocks::NumberBytes& got, const blocks::NumberBytes& want,
                           size_t at) {
  EXPECT_EQ(got.digit, want.digit) << at;
  EXPECT_EQ(got.zero, want.zero) << at;
  EXPECT_EQ(got.minus, want.minus) << at;
  EXPECT_EQ(got.plus, want.plus) << at;
  EXPECT_EQ(got.dot, want.dot) << at;
  EXPECT_EQ(got.exp, want.exp) << at;
}

TEST(BlockScan, CheckClassesAndNumberBytesAgreeOnEveryByte) {
  std::vector<Byte> bytes(256 + 64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<Byte>(i * 37 % 256);
  for (size_t at = 0; at + 64 <= bytes.size(); ++at) {
    const Byte* p = bytes.data() + at;
    const blocks::RawMasks portable = blocks::classifyPortable(p);
    const blocks::NumberBytes numbers = blocks::numberBytesPortable(p);
    expectSameNumberBytes(blocks::numberBytes(p), numbers, at);
    const bool quiet = (portable.quote | portable.backslash | portable.control) == 0;
    EXPECT_EQ(blocks::quiet(p), quiet) << at;
#ifdef TOLLCALLER_JSON_AVX2
    if (blocks::haveAvx2()) {
      const blocks::RawMasks check = blocks::classifyForCheckAvx2(p);
      EXPECT_EQ(check.quote, portable.quote) << at;
      EXPECT_EQ(check.backslash, portable.backslash) << at;
      EXPECT_EQ(check.structural, portable.structural) << at;
      EXPECT_EQ(check.space, portable.space) << at;
      EXPECT_EQ(check.control, portable.control) << at;
      expectSameNumberBytes(blocks::numberBytesAvx2(p), numbers, at);
      EXPECT_EQ(blocks::quietAvx2(p), quiet) << at;
    }
#endif
#ifdef TOLLCALLER_JSON_NEON
    expectSameNumberBytes(blocks::numberBytesNeon(p), numbers, at);
#endif
  }
  const std::string plain(64, 'a');
  const auto* text = reinterpret_cast<const Byte*>(plain.data());
  EXPECT_TRUE(blocks::quiet(text));
#ifdef TOLLCALLER_JSON_AVX2
  if (blocks::haveAvx2()) {
    EXPECT_TRUE(blocks::quietAvx2(text));
  }
#endif
}

// The number grammar the plain way: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool plainNumber(const std::string& t) {
  auto digit = [&](size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  size_t i = t[0] == '-' ? 1 : 0;
  if (!digit(i)) return false;
  if (t[i++] != '0') {
    while (digit(i)) ++i;
  }
  if (i < t.size() && t[i] == '.') {
    if (!digit(++i)) return false;
    while (digit(i)) ++i;
  }
  if (i < t.size() && (t[i] | 0x20) == 'e') {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == t.size();
}

// A block's numbers in one batch: it vouches only for sound numbers wholly inside the block, and
// for all of them when no number of the block is wrong.
TEST(BlockScan, NumberBatchVouchesExactlyForSoundNumbers) {
  // Sound numbers, mostly, and now and then a wrong one or another token; pieces of either
  // run together where no separator falls between.
  static const char* const good[] = {"0", "-0.5", "1e+9", "12", "7.25E-3", "-3", "40.125"};
  static const char* const wrong[] = {"00", "1.", "-", "1e", "+1", ".4", "1-2", "0x", "true"};
  static const char* const separators[] = {",", " ", "\n", "]", ",", "", ",\t"};
  std::mt19937 rng(5);
  int vouched = 0, wholeBlocks = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    while (text.size() < 64) {
      text += rng() % 12 == 0 ? wrong[rng() % 9] : good[rng() % 7];
      text += separators[rng() % 7];
    }
    const auto* p = reinterpret_cast<const Byte*>(text.data());
    const blocks::RawMasks raw = blocks::classifyPortable(p);
    const uint64_t other = ~(raw.structural | raw.space);
    const bool carriedIn = round % 4 == 0;
    const uint64_t starts = other & ~(other << 1 | (carriedIn ? 1 : 0));
    const uint64_t sound =
        blocks::soundNumbers(blocks::numberBytesPortable(p), other, starts, carriedIn);
    bool allSound = true;
    uint64_t inside = 0;  // starts of the number tokens wholly inside the block
    for (size_t i = 0; i < 64; ++i) {
      if (!bit(starts, i) || (i == 0 && carriedIn)) continue;
      size_t end = i;
      while (end < 64 && bit(other, end)) ++end;
      if (end == 64) continue;
      const std::string token = text.substr(i, end - i);
      if (token[0] != '-' && (token[0] < '0' || token[0] > '9')) continue;
      inside |= uint64_t{1} << i;
      if (!plainNumber(token)) allSound = false;
      if (bit(sound, i)) {
        EXPECT_TRUE(plainNumber(token)) << token << " in " << text.substr(0, 64);
        ++vouched;
      }
    }
    EXPECT_EQ(sound & ~inside, 0u) << text.substr(0, 64);
    if (allSound) {
      EXPECT_EQ(sound, inside) << text.substr(0, 64);
      ++wholeBlocks;
    }
  }
  EXPECT_GT(vouched, 1000);
  EXPECT_GT(wholeBlocks, 100);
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
