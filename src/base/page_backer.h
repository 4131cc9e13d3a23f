// Backing a large buffer's memory ahead of the bytes being written into it, from a thread
// other than the writer's, so that the writer finds its pages ready instead of stopping at
// each fresh one.
//
// The buffer asks for huge pages (see ByteBuffer). Backing a 2 MiB huge page takes well under
// a millisecond where the memory is really free, but several where it is not: on a virtual
// machine whose host takes back free 2 MiB blocks, a 100 MB body costs anywhere from 0.02 to
// 0.3 s to touch that way, while ordinary pages cost a steady 0.05 s. So each step is timed,
// and after the first slow one the rest of the buffer asks for ordinary pages.
#pragma once

#include <cstddef>

namespace tollcaller {

class PageBacker {
 public:
  // [base, base + capacity) is one mapping of a ByteBuffer that does not move meanwhile.
  PageBacker(char* base, size_t capacity) noexcept : base_(base), capacity_(capacity) {}

  // Backs one more step when what is backed reaches less than kAhead past `filled`, the bytes
  // written so far. False when there is nothing to do: far enough ahead, at the end, or on a
  // system that offers no way to do it.
  bool stepAhead(size_t filled) noexcept;

  static constexpr size_t kStep = size_t{2} << 20;
  static constexpr size_t kAhead = size_t{16} << 20;

 private:
  char* base_;
  size_t capacity_;
  size_t backed_ = 0;
  bool works_ = true;
  bool hugePages_ = true;
};

}  // namespace tollcaller
