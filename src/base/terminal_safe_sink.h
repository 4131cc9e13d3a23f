// A sink for a terminal. Text that comes from a server can carry escape sequences that drive the
// user's terminal (retitle it, rewrite the screen, reach the clipboard); on the way to a terminal
// every control character except line feed and tab is shown escaped instead:
//   - C0 controls other than \n and \t, and DEL, as \xHH (e.g. "\x1b");
//   - C1 controls written in UTF-8 (U+0080 to U+009F) as \u00HH (e.g. "\u009b");
//   - bytes 0x80 to 0x9F that are not part of a valid UTF-8 sequence as \xHH.
// Every other byte, valid UTF-8 or not, passes unchanged. Hexadecimal digits are lower case.
//
// A UTF-8 sequence split across two write() calls is judged as a whole: its unfinished start is
// held back until the next write, or until flush() or destruction writes it out.
// Meant only for a stream that is a terminal; pipes and files get the bytes exactly as written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/sink.h"

namespace tollcaller::base {

class TerminalSafeSink final : public Sink {
 public:
  // inner must outlive this sink.
  explicit TerminalSafeSink(Sink& inner) : inner_(inner) {}
  ~TerminalSafeSink() override;

  void write(std::string_view bytes) override;
  // Writes out a held, unfinished UTF-8 start as the bytes it is (none of them completes a
  // character any more).
  void flush();

 private:
  // Consumes what completes or breaks the held sequence; returns the bytes it took.
  size_t resolveHeld(std::string_view bytes);
  void emitInvalid(std::string_view bytes);
  void stage(std::string_view bytes);
  void stageEscape(const char* prefix, unsigned char byte);
  void drain();

  Sink& inner_;
  char held_[4] = {};
  size_t heldSize_ = 0;
  std::string staged_;  // escapes and short runs, written out in large pieces
};

}  // namespace tollcaller::base
