#include "json/indent.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "json/block_scan.h"

namespace tollcaller::json {
namespace {

using Byte = unsigned char;

// A line feed and then spaces: a new line of up to kShortDepth levels is one fixed-size copy.
constexpr size_t kShortDepth = 31;
constexpr size_t kNewLineBytes = 64;
constexpr struct NewLine {
  char bytes[kNewLineBytes];
  constexpr NewLine() : bytes() {
    bytes[0] = '\n';
    for (size_t i = 1; i < kNewLineBytes; ++i) bytes[i] = ' ';
  }
} kNewLine{};

// Runs up to this length are copied as one fixed-size block; the surplus is overwritten next.
constexpr size_t kShortRun = 32;

// The memory the output is collected in before it goes to the sink in writes of about 1 MiB.
// Past the capacity lie kSlack spare bytes, so one flagged byte's worth of fixed-size copies
// (a new line, a run, another new line: at most 160 bytes) always fits before the fill level is
// tested again.
class OutputBuffer {
 public:
  static constexpr size_t kCapacity = size_t{1} << 20;
  static constexpr size_t kSlack = 256;

  // A small document starts with a small buffer, since fresh memory costs a page fault per page
  // touched; the first time it fills up, the output is evidently large and the full buffer
  // takes over.
  OutputBuffer(Sink& w, size_t docSize) : w_(w) {
    const size_t want = docSize * 2 + 4096;
    allocate(want < kCapacity ? want : kCapacity);
    cursor_ = data_;
  }

  char* limit() const { return data_ + capacity_; }

  // Where the next byte goes; a layout takes it up and hands it back when it stops.
  char* cursor() const { return cursor_; }
  void keep(char* dst) { cursor_ = dst; }
  // Everything kept so far goes to the sink.
  void flush() { cursor_ = drain(cursor_); }
  // Forgets what was kept and not yet flushed.
  void discard() { cursor_ = data_; }

  // Hands the bytes up to end to the sink; returns where writing starts again.
  char* drain(char* end) {
    const auto n = static_cast<size_t>(end - data_);
    if (n != 0) w_.write(std::string_view(data_, n));
    if (capacity_ < kCapacity) allocate(kCapacity);
    return data_;
  }

  // A run too long for the fixed-size copy.
  char* putLong(char* dst, const Byte* run, size_t n) {
    if (n > static_cast<size_t>(limit() + kSlack - dst)) {
      dst = drain(dst);
      if (n > capacity_) {  // longer than the buffer: it goes out as it is
        w_.write(std::string_view(reinterpret_cast<const char*>(run), n));
        return dst;
      }
    }
    std::memcpy(dst, run, n);
    return dst + n;
  }

  // A new line deeper than the fixed-size copy reaches (at most about 20 KB).
  char* deepNewLine(char* dst, size_t depth) {
    const size_t n = 1 + 2 * depth;
    if (n > static_cast<size_t>(limit() + kSlack - dst)) dst = drain(dst);
    *dst = '\n';
    std::memset(dst + 1, ' ', n - 1);
    return dst + n;
  }

 private:
  // A full-size buffer lives in a mapping of its own (fresh pages for exactly what is used); the
  // plain heap is the fallback, and a refused heap block keeps the buffer that is already there.
  void allocate(size_t capacity) {
    if (capacity == kCapacity && mapped_.reserve(kCapacity + kSlack)) {
      data_ = const_cast<char*>(mapped_.data());
      heap_.reset();
      capacity_ = capacity;
      return;
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[capacity + kSlack]);
    if (block == nullptr && data_ != nullptr) return;
    if (block == nullptr) std::abort();  // not even a small buffer: nothing can be printed
    heap_ = std::move(block);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  Sink& w_;
  ByteBuffer mapped_;
  std::unique_ptr<char[]> heap_;
  char* data_ = nullptr;
  char* cursor_ = nullptr;
  size_t capacity_ = 0;
};

struct BaselineClassifier {
  static blocks::RawMasks classify(const Byte* p) { return blocks::classify(p); }
};

// The layout of the bytes [begin, end) of a checked document, which start `depth` levels deep
// with nothing owed, outside any string or inside one (the document's start, or a
// checkpoint), into out. The
// last stretch of a document ends with the line feed. Stops early, returning false, when
// `giveUp` turns true (checked about once per buffer's worth of output).
//
// The block classifier is a parameter so that the layout can be built once more for a wider
// instruction set (always inlined into that build's entry points).
template <class Classifier>
__attribute__((always_inline)) inline bool layOutRange(OutputBuffer& out, const Byte* const begin,
                                                       const Byte* const end, size_t depth,
                                                       bool inString, bool last,
                                                       const bool* giveUp) {
  // The hot state lives in locals, so that stores through dst (char, which aliases anything)
  // do not force it back to memory.
  char* dst = out.cursor();
  char* limit = out.limit();
  bool pendingLine = false;  // an opened container's first line, owed until it proves non-empty
  const Byte* run = begin;   // the first byte not yet written or dropped
  blocks::Scanner scanner(inString);

  auto newLine = [&] {
    if (depth <= kShortDepth) {
      std::memcpy(dst, kNewLine.bytes, kNewLineBytes);
      dst += 1 + 2 * depth;
    } else {
      dst = out.deepNewLine(dst, depth);
      limit = out.limit();
    }
  };
  auto flushRun = [&](const Byte* upTo) {
    if (upTo == run) return;
    if (pendingLine) {
      pendingLine = false;
      newLine();
    }
    const auto n = static_cast<size_t>(upTo - run);
    if (n <= kShortRun && static_cast<size_t>(end - run) >= kShortRun) {
      std::memcpy(dst, run, kShortRun);
      dst += n;
    } else {
      dst = out.putLong(dst, run, n);
      limit = out.limit();
    }
  };
  auto escape = [&](const char* text) {
    std::memcpy(dst, text, 6);
    dst += 6;
  };

  // The structural byte or escaped byte at `at`; run already points past it.
  auto layByte = [&](const Byte* at) {
    switch (*at) {
      case ',':
        *dst++ = ',';
        newLine();
        break;
      case ':':
        std::memcpy(dst, ": ", 2);
        dst += 2;
        break;
      case '{':
      case '[':
        if (pendingLine) {
          pendingLine = false;
          newLine();
        }
        *dst++ = static_cast<char>(*at);
        ++depth;
        pendingLine = true;
        break;
      case '}':
      case ']':
        --depth;
        if (pendingLine) {
          pendingLine = false;  // empty: the closer follows the opener at once
        } else {
          newLine();
        }
        *dst++ = static_cast<char>(*at);
        break;
      case '<':
        escape("\\u003c");
        break;
      case '>':
        escape("\\u003e");
        break;
      case '&':
        escape("\\u0026");
        break;
      default:  // 0xE2; inside a checked string the closing quote follows, so at[2] exists
        if (at[1] == 0x80 && (at[2] == 0xA8 || at[2] == 0xA9)) {
          escape(at[2] == 0xA8 ? "\\u2028" : "\\u2029");
          run = at + 3;
        } else {
          run = at;  // another character led by 0xE2 stays in the run
        }
        break;
    }
  };

  // Visits the flagged bytes of each block: structural bytes outside strings, the first byte
  // of each stretch of white space outside strings (the stretch is dropped whole, up to the
  // block's end at the latest), and the bytes to escape inside strings. Everything between
  // two of them (a number, a literal, the plain part of a string) is copied as one run.
  Byte padded[blocks::kBlock];
  for (const Byte* block = begin; block < end; block += blocks::kBlock) {
    const Byte* bytes = block;
    if (static_cast<size_t>(end - block) < blocks::kBlock) {
      // The last partial block is classified from a copy padded with plain letters.
      std::memset(padded, 'x', sizeof padded);
      std::memcpy(padded, block, static_cast<size_t>(end - block));
      bytes = padded;
    }
    const blocks::Masks m = scanner.next(Classifier::classify(bytes));
    const uint64_t space = m.raw.low & ~m.inString;
    uint64_t bits =
        (m.raw.structural & ~m.inString) | (m.raw.special & m.inString) | (space & ~(space << 1));
    for (; bits != 0; bits &= bits - 1) {
      const unsigned i = blocks::lowest(bits);
      const Byte* at = block + i;
      flushRun(at);
      if ((space >> i) & 1) {
        // White space that runs to the block's end leaves no clear bit to find.
        const uint64_t rest = ~(space >> i);
        run = at + (rest == 0 ? blocks::kBlock - i : blocks::lowest(rest));
      } else {
        run = at + 1;
        layByte(at);
      }
      if (dst >= limit) {
        dst = out.drain(dst);
        limit = out.limit();
        if (giveUp != nullptr && *giveUp) {
          out.keep(dst);
          return false;
        }
      }
    }
  }
  flushRun(end);
  if (last) *dst++ = '\n';
  out.keep(dst);
  return true;
}

// One stretch of a document laid out into an output buffer; see layOutRange.
using RangeLayout = bool (*)(OutputBuffer& out, const Byte* begin, const Byte* end, size_t depth,
                             bool inString, bool last, const bool* giveUp);

bool layOutRangeBaseline(OutputBuffer& out, const Byte* begin, const Byte* end, size_t depth,
                         bool inString, bool last, const bool* giveUp) {
  return layOutRange<BaselineClassifier>(out, begin, end, depth, inString, last, giveUp);
}

#ifdef TOLLCALLER_JSON_AVX2
struct Avx2Classifier {
  __attribute__((target("avx2"))) static blocks::RawMasks classify(const Byte* p) {
    return blocks::classifyAvx2(p);
  }
};

__attribute__((target("avx2"), noinline)) bool layOutRangeAvx2(OutputBuffer& out, const Byte* begin,
                                                               const Byte* end, size_t depth,
                                                               bool inString, bool last,
                                                               const bool* giveUp) {
  return layOutRange<Avx2Classifier>(out, begin, end, depth, inString, last, giveUp);
}
#endif

// The helper thread takes stretches of at most this many bytes, and holds at most kHeldMost
// bytes of output for one; a stretch whose layout grows past that is laid out again by the
// writing thread.
constexpr size_t kHelperStretchMost = size_t{4} << 20;
constexpr size_t kHeldMost = size_t{4} << 20;

// The output of one stretch laid out ahead of its turn.
class HeldOutput final : public Sink {
 public:
  void write(std::string_view bytes) override {
    if (full_) return;
    if (bytes.size() > kHeldMost - held_.size() || !held_.append(bytes.data(), bytes.size())) {
      full_ = true;
    }
  }
  void restart() {
    held_.clear();
    full_ = false;
  }
  const bool* full() const { return &full_; }
  std::string_view view() const { return held_.view(); }

 private:
  ByteBuffer held_;
  bool full_ = false;
};

// Passes writes on to whichever held output the helper is filling.
class Relay final : public Sink {
 public:
  void write(std::string_view bytes) override { to->write(bytes); }
  Sink* to = nullptr;
};

struct Stretch {
  const Byte* begin;
  const Byte* end;
  size_t depth;
  bool inString;
  bool helped;  // laid out ahead by the helper thread
};

void layOutOnOneThread(RangeLayout range, Sink& w, const Byte* begin, const Byte* end) {
  OutputBuffer out(w, static_cast<size_t>(end - begin));
  range(out, begin, end, 0, false, true, nullptr);
  out.flush();
}

// The document cut at its checkpoints into stretches; every other one (never the last, and
// none too long) goes to a helper thread that lays it out into one of two held outputs while
// this thread lays out the one before and writes both in order.
class TwoThreadLayout {
 public:
  TwoThreadLayout(RangeLayout range, Sink& w) : range_(range), w_(w) {}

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
        s.helped = static_cast<size_t>(s.end - s.begin) <= kHelperStretchMost;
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
  struct Slot {
    HeldOutput held;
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
        w_.write(slot.held.view());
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
    Relay relay;
    OutputBuffer out(relay, kHeldMost);
    size_t turn = 0;
    for (const Stretch& s : stretches_) {
      if (!s.helped) continue;
      Slot& slot = slots_[turn++ % 2];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return quit_ || slot.state == State::Free; });
        if (quit_) return;
      }
      slot.held.restart();
      relay.to = &slot.held;
      out.discard();
      bool complete = range_(out, s.begin, s.end, s.depth, s.inString, false, slot.held.full());
      if (complete) {
        out.flush();
        complete = !*slot.held.full();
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
  Sink& w_;
  std::vector<Stretch> stretches_;
  std::thread helper_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Slot slots_[2];
  bool quit_ = false;
};

}  // namespace

MaybeError writeIndented(Sink& w, std::string_view doc, const Checkpoints* checkpoints,
                         size_t twoThreadsFrom) {
  RangeLayout range = layOutRangeBaseline;
#ifdef TOLLCALLER_JSON_AVX2
  if (blocks::haveAvx2()) range = layOutRangeAvx2;
#endif
  const auto* const begin = reinterpret_cast<const Byte*>(doc.data());
  const Byte* const end = begin + doc.size();
  if (checkpoints != nullptr && !checkpoints->points().empty() && doc.size() >= twoThreadsFrom) {
    TwoThreadLayout layout(range, w);
    if (layout.run(begin, end, checkpoints->points())) return std::nullopt;
  }
  layOutOnOneThread(range, w, begin, end);
  return std::nullopt;
}

}  // namespace tollcaller::json
