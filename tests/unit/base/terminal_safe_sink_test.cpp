/*
 * Tests of TerminalSafeSink as a decorator over another Sink. RecordingSink keeps each forwarded
 * write, so both the bytes and how they were cut can be checked. throughSink feeds pieces through
 * a decorator that is destroyed before the text is read. The cases check which bytes are shown
 * escaped, how the start of a UTF-8 character split across writes is held back, how large the
 * forwarded pieces are, and that flush releases a held start.
 */
#include "base/terminal_safe_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tollcaller::base {
namespace {

// Records each write the decorator makes, to see both the bytes and how they were cut.
class RecordingSink final : public Sink {
 public:
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::string text() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }
  std::vector<std::string> writes;
};

std::string throughSink(const std::vector<std::string>& pieces) {
  RecordingSink inner;
  {
    // The decorator is destroyed before the text is read, so a character start still held at the
    // end has to come out when it is destroyed; the last case in the table depends on this.
    TerminalSafeSink safe(inner);
    for (const std::string& p : pieces) safe.write(p);
  }
  return inner.text();
}

struct Case {
  const char* name;
  std::vector<std::string> writes;
  std::string shown;
};

TEST(TerminalSafeSink, EscapesControlsAndKeepsEverythingElse) {
  const Case cases[] = {
      {"text, line feed and tab pass", {"a b\tc\nd"}, "a b\tc\nd"},
      {"title sequence", {"\x1b]0;pwned\x07"}, "\\x1b]0;pwned\\x07"},
      {"clipboard write", {"\x1b]52;c;ZXZpbA==\x1b\\"}, "\\x1b]52;c;ZXZpbA==\\x1b\\"},
      {"carriage return, NUL, backspace, DEL",
       {std::string("\r\0\b\x7f", 4)},
       "\\x0d\\x00\\x08\\x7f"},
      {"C1 controls in UTF-8", {"\xc2\x80|\xc2\x9b|\xc2\x9f"}, "\\u0080|\\u009b|\\u009f"},
      {"U+00A0 is no control", {"\xc2\xa0"}, "\xc2\xa0"},
      {"stray bytes 0x80 to 0x9F", {"\x80\x9b\x9f"}, "\\x80\\x9b\\x9f"},
      {"other stray bytes stay raw", {"\xa0\xbf\xff\xfe"}, "\xa0\xbf\xff\xfe"},
      {"valid characters of every length",
       {"\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80"},
       "\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80"},
      {"overlong form of CSI", {"\xc0\x9b"}, "\xc0\\x9b"},
      {"overlong three-byte form", {"\xe0\x82\x9b"}, "\xe0\\x82\\x9b"},
      {"surrogate", {"\xed\xa0\x80"}, "\xed\xa0\\x80"},
      {"above U+10FFFF", {"\xf4\x90\x80\x80"}, "\xf4\\x90\\x80\\x80"},
      {"sequence broken by a control", {"\xe2\x80\x1b"}, "\xe2\\x80\\x1b"},
      {"C1 split across writes",
       {"a\xc2",
        "\x9b"
        "b"},
       "a\\u009bb"},
      {"character split byte by byte", {"\xe2", "\x80", "\x94"}, "\xe2\x80\x94"},
      {"four bytes split in two", {"\xf0\x9f", "\x98\x80!"}, "\xf0\x9f\x98\x80!"},
      {"empty write keeps the held start", {"\xc2", "", "\x85"}, "\\u0085"},
      {"held start broken by the next write", {"\xe2\x80", "\x1b[2J"}, "\xe2\\x80\\x1b[2J"},
      {"held start broken by text", {"\xc2", "x"}, "\xc2x"},
      {"held start at the end is written out", {"ok \xe2\x80"}, "ok \xe2\\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(throughSink(c.writes), c.shown) << c.name;
  }
}

TEST(TerminalSafeSink, WritesInLargePieces) {
  RecordingSink inner;
  TerminalSafeSink safe(inner);
  const std::string clean(100000, 'a');
  safe.write(clean);
  ASSERT_EQ(inner.writes.size(), 1u);
  EXPECT_EQ(inner.writes[0], clean);

  inner.writes.clear();
  // Each escaped byte becomes four, so 20000 input bytes become 80000 output bytes, more than one
  // forwarded piece holds.
  safe.write(std::string(20000, '\x1b'));
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "\\x1b";
  EXPECT_EQ(inner.text(), expected);
  EXPECT_LE(inner.writes.size(), 6u);  // 80000 bytes in pieces of at least 16 KiB
}

TEST(TerminalSafeSink, BytesAreOutWhenWriteReturns) {
  RecordingSink inner;
  TerminalSafeSink safe(inner);
  safe.write("error: \x1b[31mred\n");
  EXPECT_EQ(inner.text(), "error: \\x1b[31mred\n");
  safe.write("\xc3");
  EXPECT_EQ(inner.text(), "error: \\x1b[31mred\n");  // held: the next byte decides
  // flush forwards a held start unchanged, without waiting for a next byte to decide.
  safe.flush();
  EXPECT_EQ(inner.text(), "error: \\x1b[31mred\n\xc3");
}

}  // namespace
}  // namespace tollcaller::base
