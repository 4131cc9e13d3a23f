// The output sink every report and printed result goes to. Writers hand it large runs of bytes
// (never one byte at a time), so one virtual call per run is all the indirection costs.
// Failures to write are ignored by contract: a sink never reports them.
#pragma once

#include <string>
#include <string_view>

namespace tollcaller::base {

class Sink {
 public:
  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  virtual ~Sink() = default;

  virtual void write(std::string_view bytes) = 0;
};

// Writes straight to a file descriptor with write(2); no buffering of its own, so bytes are
// out when write() returns and nothing is lost if the process ends right after.
class FdSink final : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;
  int fd() const noexcept { return fd_; }

 private:
  int fd_;
};

// Collects everything written, for tests and for callers that need the text itself.
class StringSink final : public Sink {
 public:
  void write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

}  // namespace tollcaller::base
