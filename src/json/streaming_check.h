// The syntax check of a large body done while the body arrives, on a thread of its own, so
// that once the last byte is in only the end of the check is left to wait for. While it waits
// for bytes, the thread also has the memory ahead of the arriving bytes backed, so that the
// thread receiving them does not stop at every fresh page.
//
// Two threads meet here, and each waits in one place only:
// - the checker waits in more() for news from the receiving thread (bytes, or the end);
// - the receiving thread waits in end() (or stop()) for the checker's verdict.
// Each waits on a condition variable of its own for a predicate over state that is only
// changed under the one mutex, and waits in the predicate form: whatever the other thread
// changed while this one held no lock (the checker leaves it released to back memory), the
// predicate sees before the thread sleeps and after every wake-up. No notification can be
// lost, since none is needed for a change that has already been made.
//
// Bodies under minimumBytes (as announced) are left alone: a thread costs more than it saves.
// On the way the check records the checkpoints for laying the body out on two threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "base/body_observer.h"
#include "json/syntax.h"

namespace tollcaller::json {

class StreamingCheck final : public base::BodyObserver {
 public:
  static constexpr size_t minimumBytes = largeDocumentBytes;

  // For the tests, which open the window between the two threads with them. sideStep: what
  // the checker does while no bytes are new, with no lock held; false when there is nothing to
  // do for now (by default it backs the memory ahead of the arriving bytes). told: what the
  // receiving thread does once it has given the checker news (arrived, end, stop), before it
  // goes on or waits.
  struct Seams {
    std::function<bool(size_t filled)> sideStep;
    std::function<void()> told;
  };

  StreamingCheck();
  explicit StreamingCheck(Seams seams);
  StreamingCheck(const StreamingCheck&) = delete;
  StreamingCheck& operator=(const StreamingCheck&) = delete;
  ~StreamingCheck();

  void begin(char* base, size_t expected, size_t capacity) override;
  void arrived(size_t size) override;
  bool end(size_t size, bool complete, std::chrono::steady_clock::time_point by) override;

  // checkSyntax's verdict on body, when this check followed exactly these bytes to their end;
  // otherwise nothing (never begun, cut off, or another body).
  std::optional<Verdict> verdictFor(std::string_view body) const;

 private:
  struct Shared;
  void stop() noexcept;
  void told() const {
    if (seams_.told) seams_.told();
  }

  Seams seams_;
  // What the checker's thread shares with this one; the thread holds it too, so that a thread
  // left behind by end() (see base/body_observer.h) never outlives what it uses.
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  // Settled by end(), after the thread is gone.
  bool complete_ = false;
  size_t size_ = 0;
  bool leftBehind_ = false;  // end() gave up on a checker that did not finish
};

}  // namespace tollcaller::json
