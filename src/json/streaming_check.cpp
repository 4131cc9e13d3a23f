#include "json/streaming_check.h"

#include <system_error>
#include <utility>

namespace tollcaller::json {

StreamingCheck::~StreamingCheck() { stop(); }

void StreamingCheck::begin(char* base, size_t expected, size_t capacity) {
  if (thread_.joinable() || expected < minimumBytes || base == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    base_ = base;
    available_ = 0;
    ended_ = abandoned_ = false;
  }
  backer_.emplace(base, capacity);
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
    if (backer_) {
      const size_t filled = available_;
      lock.unlock();
      const bool stepped = backer_->stepAhead(filled);
      lock.lock();
      if (stepped) continue;
    }
    moved_.wait(lock);
  }
}

}  // namespace tollcaller::json
