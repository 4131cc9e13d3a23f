// The syntax check of a large body done while the body arrives, on a thread of its own, so
// that once the last byte is in only the end of the check is left to wait for. While it waits
// for bytes, the thread also has the memory ahead of the arriving bytes backed, so that the
// thread receiving them does not stop at every fresh page.
//
// Bodies under minimumBytes (as announced) are left alone: a thread costs more than it saves.
// On the way the check records the checkpoints for laying the body out on two threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "base/body_observer.h"
#include "base/error.h"
#include "base/page_backer.h"
#include "json/syntax.h"

namespace tollcaller::json {

class StreamingCheck final : public base::BodyObserver, private ArrivingBytes {
 public:
  static constexpr size_t minimumBytes = largeDocumentBytes;

  StreamingCheck() = default;
  ~StreamingCheck();

  void begin(char* base, size_t expected, size_t capacity) override;
  void arrived(size_t size) override;
  void end(size_t size, bool complete) override;

  // checkSyntax's verdict on body, when this check followed exactly these bytes to their end;
  // otherwise nothing (never begun, cut off, or another body).
  std::optional<Verdict> verdictFor(std::string_view body) const;

 private:
  size_t more(size_t have) override;
  void stop() noexcept;

  std::mutex mutex_;
  std::condition_variable moved_;
  // Shared with the thread, under mutex_.
  char* base_ = nullptr;
  size_t available_ = 0;
  bool ended_ = false;
  bool abandoned_ = false;
  // The thread's own.
  std::optional<base::PageBacker> backer_;
  base::MaybeError verdict_;
  Checkpoints checkpoints_;
  // Settled by end(), after the thread is gone.
  std::thread thread_;
  bool complete_ = false;
  size_t size_ = 0;
};

}  // namespace tollcaller::json
