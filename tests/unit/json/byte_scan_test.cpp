#include "json/byte_scan.h"
#include "json/number_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "strings_over.h"

namespace tollcaller::json::scan {
namespace {

using Scanner = std::function<const Byte*(const Byte*, const Byte*)>;

bool stopsChecked(Byte c) { return c == '"' || c == '\\' || c < 0x20; }

// Puts every byte value at every offset of a run (with the run's end at every distance) and
// compares the scanner with a plain loop. The filler bytes include the neighbours of each stop
// byte and the high half, where a signed comparison or a borrow between lanes would go wrong.
const std::vector<Byte> stringFillers = {'a',  ' ',  0x21, 0x23, 0x5B, 0x5D, 0x3B, 0x3D,
                                         0x25, 0x27, 0x7F, 0x80, 0xA0, 0xE1, 0xE3, 0xFF};

void checkScanner(const Scanner& scanner, bool (*stops)(Byte),
                  const std::vector<Byte>& fillers = stringFillers) {
  for (Byte filler : fillers) {
    ASSERT_FALSE(stops(filler));
    for (size_t len = 0; len <= 40; ++len) {
      std::vector<Byte> run(len + 1, filler);  // one spare so data() is never null
      for (size_t at = 0; at <= len; ++at) {
        for (int b = 0; b < 256; ++b) {
          if (at < len) run[at] = static_cast<Byte>(b);
          const Byte* begin = run.data();
          const Byte* end = begin + len;
          const Byte* expected = begin;
          while (expected < end && !stops(*expected)) ++expected;
          ASSERT_EQ(scanner(begin, end) - begin, expected - begin)
              << "filler " << int{filler} << " len " << len << " byte " << b << " at " << at;
          if (at == len) break;
        }
        if (at < len) run[at] = filler;
      }
    }
  }
}

TEST(ByteScan, CheckedStringBytes) {
  checkScanner(skipChecked, stopsChecked);
  checkScanner(skipCheckedPortable, stopsChecked);
  // The one look at 16 bytes that settles most short strings, as a scanner.
  for (auto* bytes : {checkedBytes, checkedBytesPortable}) {
    checkScanner(
        [bytes](const Byte* p, const Byte* end) {
          if (end - p < 16) return skipCheckedPortable(p, end);
          const unsigned bits = bytes(p);
          return bits != 0 ? p + __builtin_ctz(bits) : skipChecked(p + 16, end);
        },
        stopsChecked);
  }
}

// Every byte but a digit stops, '/' and ':' (either side of the digits) and the bytes that are
// digits plus 0x80 included.
TEST(ByteScan, Digits) {
  const auto notDigit = [](Byte c) { return c < '0' || c > '9'; };
  checkScanner(skipDigits, notDigit, {'0', '5', '9'});
  checkScanner(skipDigitsPortable, notDigit, {'0', '5', '9'});
}

// The checker's walk of a number, the plain way: where the number starting at s[0] ends, or
// npos where the walk finds an error.
size_t walkedEnd(const std::string& s) {
  const auto digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  size_t i = s[0] == '-' ? 1 : 0;
  if (!digit(i)) return std::string::npos;
  if (s[i++] != '0') {  // a leading zero ends the integer part
    while (digit(i)) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    if (!digit(++i)) return std::string::npos;
    while (digit(i)) ++i;
  }
  if (i < s.size() && (s[i] | 0x20) == 'e') {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return std::string::npos;
    while (digit(i)) ++i;
  }
  return i;
}

// Counting digits ends a number where the walk ends it, and gives up exactly where the walk
// finds an error, for every string of up to five number bytes (and one other byte) at the
// window's start, the rest of it commas; the digit mask the same built for this target and
// portably.
TEST(ByteScan, CountedNumberEndsWhereTheWalkEnds) {
  size_t sound = 0;
  for (const std::string& t : tollcaller::testing::stringsOver("019-+.eEx", 5)) {
    if (t.empty() || (t[0] != '-' && (t[0] < '0' || t[0] > '9'))) continue;
    const std::string window = t + std::string(16, ',');
    const auto* p = reinterpret_cast<const Byte*>(window.data());
    ASSERT_EQ(notDigits(p), notDigitsPortable(p)) << t;
    const Byte* counted = shortNumberEnd(p, notDigits(p));
    const size_t walked = walkedEnd(window);
    if (walked == std::string::npos) {
      ASSERT_EQ(counted, nullptr) << t;
    } else {
      ASSERT_EQ(counted, p + walked) << t;
      ++sound;
    }
  }
  EXPECT_GT(sound, 1000u);
  const std::string full(16, '1');  // no end within the window: the walk takes it
  const auto* p = reinterpret_cast<const Byte*>(full.data());
  EXPECT_EQ(shortNumberEnd(p, notDigits(p)), nullptr);
}

// What numberRun vouches for, the plain way: the tokens up to the last comma before the first
// byte that is neither a number's nor a comma, when each of them is one sound number.
unsigned plainNumberRun(const std::string& block) {
  const size_t other = block.find_first_not_of("0123456789-+.eE,");
  const size_t last = block.rfind(',', other == std::string::npos ? 63 : other);
  if (last == std::string::npos || (other != std::string::npos && last > other)) return 0;
  static const std::regex number("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?");
  for (size_t at = 0; at <= last;) {
    const size_t comma = block.find(',', at);
    if (!std::regex_match(block.substr(at, comma - at), number)) return 0;
    at = comma + 1;
  }
  return static_cast<unsigned>(last + 1);
}

// Blocks of random tokens, sound and not (numbers, their broken forms, empty ones, white
// space, closers), against the plain reading, for this target's masks and the portable ones.
TEST(ByteScan, NumberRunOfABlockAsThePlainReading) {
  std::vector<std::string> pieces = {"0",   "7",     "-3",    "12345",  "-0.5", "1.25e+7", "9E-3",
                                     "0e0", "00",    "-",     "1.",     ".5",   "1e",      "1e+",
                                     "+1",  "1-2",   "01",    "-.5",    "",     " ",       "]",
                                     "x",   "1.5.3", "1e5e3", "1.5e3.2"};
  pieces.insert(pieces.begin() + 8, {"6.758707e+29", std::string(23, '1')});
  std::mt19937 random(26);
  size_t vouched = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string block;
    while (block.size() < 64) {
      block += pieces[random() % (round % 2 == 0 ? 10 : pieces.size())];
      block += ',';
    }
    block.resize(64);
    const auto* p = reinterpret_cast<const Byte*>(block.data());
    const unsigned want = plainNumberRun(block);
    ASSERT_EQ(numberRun(p), want) << block;
    ASSERT_EQ(numberRunFromMasks(numberRunMasksPortable(p)), want) << block;
#ifdef TOLLCALLER_JSON_SSE2
    ASSERT_EQ(numberRunFromMasks(numberRunMasks(p)), want) << block;
    if (numberRunsWithAvx2()) {
      ASSERT_EQ(numberRunFromMasks(numberRunMasksAvx2(p)), want) << block;
    }
#endif
    if (want != 0) ++vouched;
  }
  EXPECT_GT(vouched, 5000u);  // the sound blocks are taken
}

}  // namespace
}  // namespace tollcaller::json::scan
