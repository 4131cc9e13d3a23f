// The memory the printer's output is collected in on its way to the sink: large writes, and
// room past the fill level for the layout's fixed-size copies.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/byte_buffer.h"
#include "base/sink.h"

namespace tollcaller::json {

// The memory the output is collected in before it goes to the sink in writes of about 1 MiB.
// Past the capacity lie slack spare bytes, so one block's worth of the layout's fixed-size
// copies always fits before the fill level is tested again: at most 64 flagged bytes, each a
// new line of up to 64 bytes or a copy of 32, and the runs between them in 32-byte pieces.
class OutputBuffer {
 public:
  static constexpr size_t fullCapacity = size_t{1} << 20;
  static constexpr size_t slack = 8192;

  // A small document starts with a small buffer, since fresh memory costs a page fault per page
  // touched; the first time it fills up, the output is evidently large and the full buffer
  // takes over. (Tests make the full buffer small, to drain it everywhere.)
  OutputBuffer(base::Sink& w, size_t docSize, size_t full = fullCapacity) : w_(&w), full_(full) {
    const size_t want = docSize * 2 + 4096;
    allocate(want < full_ ? want : full_);
    cursor_ = data_;
  }

  // Collects into a region of the caller's, capacity + slack bytes, and hands nothing on: for
  // a layout done ahead of its turn, whose bytes are written later as they lie. Once the region
  // is full, overflowed() turns true (a layout told to give up on it stops soon after) and what
  // the region holds no longer counts.
  OutputBuffer(char* region, size_t capacity) : w_(nullptr) {
    data_ = cursor_ = region;
    capacity_ = capacity;
  }
  const bool* overflowed() const { return &overflowed_; }
  // What was kept in the region.
  std::string_view kept() const { return {data_, static_cast<size_t>(cursor_ - data_)}; }

  char* limit() const { return data_ + capacity_; }

  // Where the next byte goes; a layout takes it up and hands it back when it stops.
  char* cursor() const { return cursor_; }
  void keep(char* dst) { cursor_ = dst; }
  // Everything kept so far goes to the sink.
  void flush() { cursor_ = drain(cursor_); }

  // Hands the bytes up to end to the sink, but for the last `kept` of them (at most the
  // capacity: an owed line of the deepest nesting a document of this size can hold), which move
  // to the start; returns where writing starts again.
  char* drain(char* end, size_t kept = 0) {
    char* const from = end - kept;
    if (w_ == nullptr) {  // a region is drained only once it is full
      overflowed_ = true;
    } else {
      const auto n = static_cast<size_t>(from - data_);
      if (n != 0) w_->write(std::string_view(data_, n));
      if (capacity_ < full_) return grow(from, kept);
    }
    std::memmove(data_, from, kept);
    return data_ + kept;
  }

  // A run too long for the fixed-size copies; afterwards dst is within the capacity again unless
  // the run went straight to the sink.
  char* putLong(char* dst, const unsigned char* run, size_t n) {
    if (dst > limit() || n > static_cast<size_t>(limit() - dst)) {
      dst = drain(dst);
      if (n > capacity_) {  // longer than the buffer: it goes out as it is
        if (w_ != nullptr) w_->write(std::string_view(reinterpret_cast<const char*>(run), n));
        return dst;
      }
    }
    std::memcpy(dst, run, n);
    return dst + n;
  }

  // A new line deeper than the fixed-size copy reaches (at most about 20 KB).
  char* deepNewLine(char* dst, size_t depth) {
    const size_t n = 1 + 2 * depth;
    if (dst > limit() || n > static_cast<size_t>(limit() - dst)) dst = drain(dst);
    *dst = '\n';
    std::memset(dst + 1, ' ', n - 1);
    return dst + n;
  }

 private:
  // A full-size buffer lives in a mapping of its own (fresh pages for exactly what is used); the
  // plain heap is the fallback, and a refused heap block keeps the buffer that is already there.
  void allocate(size_t capacity);
  // The first drain of a small buffer: the full one takes over, with the kept bytes.
  char* grow(const char* kept, size_t n);

  base::Sink* w_;  // null for a region of the caller's
  size_t full_ = fullCapacity;
  bool overflowed_ = false;
  base::ByteBuffer mapped_;
  std::unique_ptr<char[]> heap_;
  char* data_ = nullptr;
  char* cursor_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace tollcaller::json
