// Work that follows a large response body while it arrives, rather than after it: told where
// the bytes land and how many are there. The body's memory stays in place from begin() until
// end() has returned, and nothing else writes bytes once reported.
//
// The transport pushes: it runs the exchange and reports progress from its own callbacks. The
// syntax check pulls (json/syntax.h's ArrivingBytes), since it is a loop that wants the next
// bytes where it stands. json/streaming_check.h joins the two: an observer that wakes a checker
// on a thread of its own. Neither side has to know about the other's shape.
#pragma once

#include <chrono>
#include <cstddef>

namespace tollcaller::base {

class BodyObserver {
 public:
  BodyObserver() = default;
  BodyObserver(const BodyObserver&) = delete;
  BodyObserver& operator=(const BodyObserver&) = delete;

  // The body will arrive at `base`, `expected` bytes as announced, in a region of `capacity`
  // bytes. Called at most once per response.
  virtual void begin(char* base, size_t expected, size_t capacity) = 0;
  // The first `size` bytes are there.
  virtual void arrived(size_t size) = 0;
  // No more bytes will come: the body is the first `size` bytes when complete, else it was cut
  // off (or is about to move). True once the observer no longer reads the region; false when
  // it still did at `by`, a fault of the observer's: the run must then fail rather than wait
  // for ever, and the region stay as it is for as long as the process lives.
  [[nodiscard]] virtual bool end(size_t size, bool complete,
                                 std::chrono::steady_clock::time_point by) = 0;

 protected:
  ~BodyObserver() = default;
};

}  // namespace tollcaller::base
