#include "json/output_buffer.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace tollcaller::json {

void OutputBuffer::allocate(size_t capacity) {
  if (capacity == fullCapacity && mapped_.reserve(fullCapacity + slack)) {
    data_ = mapped_.data();
    heap_.reset();
    capacity_ = capacity;
    return;
  }
  std::unique_ptr<char[]> block(new (std::nothrow) char[capacity + slack]);
  if (block == nullptr && data_ != nullptr) return;
  if (block == nullptr) std::abort();  // not even a small buffer: nothing can be printed
  heap_ = std::move(block);
  data_ = heap_.get();
  capacity_ = capacity;
}

char* OutputBuffer::grow(const char* kept, size_t n) {
  std::unique_ptr<char[]> old = std::move(heap_);
  allocate(full_);
  if (data_ == old.get()) heap_ = std::move(old);  // no memory for more: the small one stays
  std::memmove(data_, kept, n);
  return data_ + n;
}

}  // namespace tollcaller::json
