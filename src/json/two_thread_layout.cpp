// Two threads meet here, each waiting in one place only, on the one condition variable, in
// the predicate form, for state changed only under the one mutex:
// - the writing thread (the caller's) waits in write() for the slot of the next helped stretch
//   to be Ready;
// - the helper waits in help() for the slot of its next stretch to be Free, or to be told to
//   quit.
// Each sets its state under the lock and then notifies; since the predicate is read under the
// lock before the thread sleeps, a change made before the other thread waits is seen without a
// notification, and one made after it wakes it: none can be lost.
#include "json/two_thread_layout.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/byte_buffer.h"
#include "json/output_buffer.h"

namespace tollcaller::json {
namespace {

using Byte = unsigned char;

// The helper thread takes stretches of at most this many bytes, and holds at most heldMost
// bytes of output for one; a stretch whose layout grows past that (or finds no memory for it)
// is laid out again by the writing thread.
constexpr size_t helperStretchMost = size_t{4} << 20;
constexpr size_t heldMost = size_t{4} << 20;

struct Stretch {
  const Byte* begin;
  const Byte* end;
  size_t depth;
  bool inString;
  bool helped;  // laid out ahead by the helper thread
};

// The document cut at its checkpoints into stretches; every other one (never the last, and
// none too long) goes to a helper thread that lays it out into one of two held outputs while
// this thread lays out the one before and writes both in order.
class TwoThreadLayout {
 public:
  TwoThreadLayout(RangeLayout range, base::Sink& w) : range_(range), w_(w) {}

  bool run(const Byte* begin, const Byte* end, const std::vector<Checkpoint>& points) {
    try {
      stretches_.reserve(points.size() + 1);
      const Byte* from = begin;
      size_t depth = 0;
      bool inString = false;
      for (const Checkpoint& point : points) {
        const Byte* to = begin + point.offset;
        stretches_.push_back(Stretch{from, to, depth, inString, false});
        from = to;
        depth = point.depth;
        inString = point.inString;
      }
      stretches_.push_back(Stretch{from, end, depth, inString, false});
      for (size_t i = 1; i + 1 < stretches_.size(); i += 2) {
        Stretch& s = stretches_[i];
        s.helped = static_cast<size_t>(s.end - s.begin) <= helperStretchMost;
      }
      helper_ = std::thread([this] { help(); });
    } catch (...) {
      return false;  // no memory or no thread: one thread does it all
    }
    write(static_cast<size_t>(end - begin));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    helper_.join();
    return true;
  }

 private:
  enum class State { Free, Ready };
  // The output of one stretch laid out ahead of its turn, straight into memory of its own.
  struct Slot {
    base::ByteBuffer held;
    std::string_view output;
    State state = State::Free;
    bool complete = false;
  };

  void write(size_t size) {
    OutputBuffer out(w_, size);
    size_t turn = 0;
    for (size_t i = 0; i < stretches_.size(); ++i) {
      const Stretch& s = stretches_[i];
      const bool last = i + 1 == stretches_.size();
      if (!s.helped) {
        range_(out, s.begin, s.end, s.depth, s.inString, last, nullptr);
        continue;
      }
      Slot& slot = slots_[turn++ % 2];
      out.flush();  // what came before goes out first
      bool complete;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slot.state == State::Ready; });
        complete = slot.complete;
      }
      if (complete) {
        w_.write(slot.output);
      } else {
        range_(out, s.begin, s.end, s.depth, s.inString, false, nullptr);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.state = State::Free;
      }
      changed_.notify_all();
    }
    out.flush();
  }

  // On the helper thread.
  void help() {
    size_t turn = 0;
    for (const Stretch& s : stretches_) {
      if (!s.helped) continue;
      Slot& slot = slots_[turn++ % 2];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return quit_ || slot.state == State::Free; });
        if (quit_) return;
      }
      bool complete = false;
      if (slot.held.reserve(heldMost + OutputBuffer::slack)) {
        OutputBuffer out(slot.held.data(), heldMost);
        complete = range_(out, s.begin, s.end, s.depth, s.inString, false, out.overflowed()) &&
                   !*out.overflowed();
        slot.output = out.kept();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.complete = complete;
        slot.state = State::Ready;
      }
      changed_.notify_all();
    }
  }

  RangeLayout range_;
  base::Sink& w_;
  std::vector<Stretch> stretches_;
  std::thread helper_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Slot slots_[2];
  bool quit_ = false;
};

}  // namespace

bool layOutOnTwoThreads(RangeLayout range, base::Sink& w, const Byte* begin, const Byte* end,
                        const std::vector<Checkpoint>& points) {
  TwoThreadLayout layout(range, w);
  return layout.run(begin, end, points);
}

}  // namespace tollcaller::json
