#include "json/byte_scan.h"

#include <gtest/gtest.h>

#include <functional>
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
}

// Every byte but a digit stops, '/' and ':' (either side of the digits) and the bytes that are
// digits plus 0x80 included.
TEST(ByteScan, Digits) {
  const auto notDigit = [](Byte c) { return c < '0' || c > '9'; };
  checkScanner(skipDigits, notDigit, {'0', '5', '9'});
  checkScanner(skipDigitsPortable, notDigit, {'0', '5', '9'});
}

// The window's verdict on a number, built for this target and portably, for every string of up
// to five number bytes (and one other byte) at the window's start, the rest of it a comma.
TEST(ByteScan, NumberWindowTheSameEverywhere) {
  size_t sound = 0;
  for (const std::string& t : tollcaller::testing::stringsOver("019-+.eEx", 5)) {
    const std::string window = t + std::string(16, ',');
    const auto* p = reinterpret_cast<const Byte*>(window.data());
    ASSERT_EQ(numberEnd(p), numberEndPortable(p)) << t;
    if (numberEnd(p) != nullptr) ++sound;
  }
  EXPECT_GT(sound, 1000u);          // the common numbers are settled by the window
  const std::string full(16, '1');  // no end within the window
  EXPECT_EQ(numberEnd(reinterpret_cast<const Byte*>(full.data())), nullptr);
}

}  // namespace
}  // namespace tollcaller::json::scan
