#include "json/streaming_check.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.h"
#include "base/page_backer.h"

namespace tollcaller::json {

struct StreamingCheck::Shared final : ArrivingBytes {
  Shared(char* at, std::function<bool(size_t)> step) : base(at), sideStep(std::move(step)) {}

  // On the checker's thread: hands it what has arrived, and while there is nothing new, takes
  // side steps. Only then: a checker that lags behind leaves the receiving thread to touch its
  // fresh pages itself, rather than fall further behind.
  size_t more(size_t have) override {
    std::unique_lock<std::mutex> lock(mutex);
    const auto news = [&] { return abandoned || ended || available > have; };
    while (!news()) {
      if (sideStep) {
        const size_t filled = available;
        lock.unlock();
        const bool stepped = sideStep(filled);
        lock.lock();
        if (stepped) continue;
      }
      // Reads the state afresh first: what changed while the lock was released is seen here.
      moved.wait(lock, news);
    }
    if (abandoned) return have;
    return available > have ? available : have;
  }

  // On the checker's thread, once: the verdict, and word of it for whoever waits in end().
  void finish(base::MaybeError found) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      verdict = std::move(found);
      done = true;
    }
    finished.notify_all();
  }

  char* const base;
  const std::function<bool(size_t)> sideStep;  // the checker's own
  Checkpoints checkpoints;                     // the checker's until done, then the reader's

  std::mutex mutex;
  std::condition_variable moved;     // the checker waits on it for news
  std::condition_variable finished;  // the receiving thread waits on it for done
  // Under mutex.
  size_t available = 0;
  bool ended = false;
  bool abandoned = false;
  bool done = false;
  base::MaybeError verdict;
};

namespace {

#ifdef TOLLCALLER_TEST_SEAMS
// Test builds only: with TOLLCALLER_TEST_HOLD_CHECKER set, the checker's first side step never
// returns, so that the end-to-end tests can see end() give up on it.
StreamingCheck::Seams seamsForTests() {
  const char* hold = std::getenv("TOLLCALLER_TEST_HOLD_CHECKER");
  if (hold == nullptr || *hold == '\0') return {};
  return {[](size_t) -> bool {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
          },
          nullptr};
}
#else
StreamingCheck::Seams seamsForTests() { return {}; }
#endif

}  // namespace

StreamingCheck::StreamingCheck() : seams_(seamsForTests()) {}

StreamingCheck::StreamingCheck(Seams seams) : seams_(std::move(seams)) {}

StreamingCheck::~StreamingCheck() { stop(); }

void StreamingCheck::begin(char* base, size_t expected, size_t capacity) {
  if (thread_.joinable() || leftBehind_ || expected < minimumBytes || base == nullptr) return;
  complete_ = false;
  try {
    std::function<bool(size_t)> step = seams_.sideStep;
    if (!step) {
      step = [backer = base::PageBacker(base, capacity)](size_t filled) mutable {
        return backer.stepAhead(filled);
      };
    }
    auto shared = std::make_shared<Shared>(base, std::move(step));
    Checkpoints* marks = shared->checkpoints.reserve(expected) ? &shared->checkpoints : nullptr;
    thread_ =
        std::thread([shared, marks] { shared->finish(checkSyntax(shared->base, *shared, marks)); });
    shared_ = std::move(shared);
  } catch (...) {
    // No thread to be had (or no memory for it): the printer checks the body itself.
    shared_.reset();
  }
}

void StreamingCheck::arrived(size_t size) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->available = size;
  }
  shared_->moved.notify_one();
  told();
}

bool StreamingCheck::end(size_t size, bool complete, std::chrono::steady_clock::time_point by) {
  if (!thread_.joinable()) return true;
  Shared& s = *shared_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.ended = true;
    if (complete) {
      s.available = size;
    } else {
      s.abandoned = true;
    }
  }
  s.moved.notify_one();
  told();
  bool done;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    done = s.finished.wait_until(lock, by, [&] { return s.done; });
  }
  if (!done) {
    // The checker may still read the body; the thread keeps what it shares alive, and the
    // caller keeps the body (see base/body_observer.h).
    thread_.detach();
    leftBehind_ = true;
    return false;
  }
  thread_.join();
  complete_ = complete;
  size_ = size;
  return true;
}

void StreamingCheck::stop() noexcept {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->ended = shared_->abandoned = true;
  }
  shared_->moved.notify_one();
  told();
  thread_.join();
}

std::optional<Verdict> StreamingCheck::verdictFor(std::string_view body) const {
  if (!complete_ || leftBehind_ || !shared_ || body.data() != shared_->base ||
      body.size() != size_) {
    return std::nullopt;
  }
  return Verdict{shared_->verdict, &shared_->checkpoints};
}

}  // namespace tollcaller::json
