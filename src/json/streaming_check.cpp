#include "json/streaming_check.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "base/byte_buffer.h"

namespace tollcaller::json {
namespace {

// Memory is backed ahead of the arriving bytes in huge-page steps, never more than kAhead past
// them: far enough that the receiving thread finds its pages ready, near enough that a body
// cut short has not cost much.
constexpr size_t kPrefaultStep = size_t{2} << 20;
constexpr size_t kAhead = size_t{16} << 20;

// Backing a 2 MiB step with a huge page takes well under a millisecond where the memory is
// really free; with ordinary pages about one (512 page faults). Slower than this, the huge
// pages come from blocks the host has taken back, and the rest of the body is better off with
// ordinary pages.
constexpr std::chrono::microseconds kSlowStep{2000};

size_t roundUp(size_t n) { return (n + kPrefaultStep - 1) / kPrefaultStep * kPrefaultStep; }

}  // namespace

StreamingCheck::~StreamingCheck() { stop(); }

void StreamingCheck::begin(char* base, size_t expected, size_t capacity) {
  if (thread_.joinable() || expected < kMinimumBytes || base == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    base_ = base;
    capacity_ = capacity;
    available_ = 0;
    ended_ = abandoned_ = false;
  }
  prefaulted_ = 0;
  prefaultWorks_ = hugePages_ = true;
  complete_ = false;
  try {
    Checkpoints* marks = checkpoints_.reserve(expected) ? &checkpoints_ : nullptr;
    thread_ = std::thread([this, marks] { verdict_ = checkSyntax(base_, *this, marks); });
  } catch (...) {
    // No thread to be had (or no memory for it): the printer checks the body itself.
    base_ = nullptr;
  }
}

void StreamingCheck::arrived(size_t size) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    available_ = size;
  }
  moved_.notify_one();
}

void StreamingCheck::end(size_t size, bool complete) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    if (complete) {
      available_ = size;
    } else {
      abandoned_ = true;
    }
  }
  moved_.notify_one();
  thread_.join();
  complete_ = complete;
  size_ = size;
}

void StreamingCheck::stop() noexcept {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = abandoned_ = true;
  }
  moved_.notify_one();
  thread_.join();
}

std::optional<Verdict> StreamingCheck::verdictFor(std::string_view body) const {
  if (!complete_ || base_ == nullptr || body.data() != base_ || body.size() != size_) {
    return std::nullopt;
  }
  return Verdict{verdict_, &checkpoints_};
}

// On the thread: hands the checker what has arrived, and while there is nothing new, backs
// the memory ahead. Only then: a checker that lags behind leaves the receiving thread to touch
// its fresh pages itself, rather than fall further behind.
size_t StreamingCheck::more(size_t have) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (abandoned_) return have;
    if (available_ > have) return available_;
    if (ended_) return have;
    if (prefaultWorks_ && prefaulted_ < std::min(capacity_, available_ + kAhead)) {
      // Pages the receiver already wrote need nothing; start after them.
      const size_t from = std::max(prefaulted_, roundUp(available_));
      const size_t to = std::min(capacity_, from + kPrefaultStep);
      char* const base = base_;
      const size_t capacity = capacity_;
      lock.unlock();
      if (from < to) {
        const auto started = std::chrono::steady_clock::now();
        prefaultWorks_ = prefaultForWrite(base + from, to - from);
        if (hugePages_ && std::chrono::steady_clock::now() - started > kSlowStep) {
          preferOrdinaryPages(base + to, capacity - to);
          hugePages_ = false;
        }
      }
      lock.lock();
      prefaulted_ = std::max(prefaulted_, to);
      continue;
    }
    moved_.wait(lock);
  }
}

}  // namespace tollcaller::json
