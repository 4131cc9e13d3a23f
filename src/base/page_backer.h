// Backing a large buffer's memory ahead of the bytes being written into it, from a thread
// other than the writer's, so that the writer finds its pages ready instead of stopping at
// each fresh one: on the virtual machines this was measured on, the first touch of fresh
// memory costs about half a second per gigabyte, as much as receiving the bytes.
#pragma once

#include <cstddef>

namespace tollcaller::base {

class PageBacker {
 public:
  // [base, base + capacity) is one mapping of a ByteBuffer that does not move meanwhile.
  PageBacker(char* base, size_t capacity) noexcept : base_(base), capacity_(capacity) {}

  // Backs one more step when what is backed reaches less than ahead past `filled`, the bytes
  // written so far. False when there is nothing to do: far enough ahead, at the end, or on a
  // system that offers no way to do it.
  bool stepAhead(size_t filled) noexcept;

  static constexpr size_t step = size_t{2} << 20;
  static constexpr size_t ahead = size_t{16} << 20;

 private:
  char* base_;
  size_t capacity_;
  size_t backed_ = 0;
  bool works_ = true;
};

}  // namespace tollcaller::base
