// A growable byte buffer for response bodies, which may be hundreds of megabytes. It holds the
// bytes once: on Linux in an anonymous mapping of its own that grows with mremap (no copy), on
// huge-page boundaries and advised to take huge pages, since first touches of fresh memory are
// what holding a large body costs (see byte_buffer.cpp); elsewhere plain malloc/realloc.
// Allocation failure is reported as false, never thrown, so a body that does not fit in memory
// (or under `ulimit -v`) becomes an ordinary error.
#pragma once

#include <cstddef>
#include <string_view>

namespace tollcaller::base {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ~ByteBuffer();

  // Makes room for at least `capacity` bytes in total; false when memory is refused.
  bool reserve(size_t capacity);
  // Appends bytes, growing in large steps; false (and nothing appended) when memory is refused.
  bool append(const char* data, size_t size);
  // Room for at least `min` more bytes at the end, or null when memory is refused. Bytes written
  // there count once commit() is called with their number.
  char* tail(size_t min);
  void commit(size_t size) noexcept { size_ += size; }
  // Forgets the contents but keeps the memory.
  void clear() noexcept { size_ = 0; }

  const char* data() const noexcept { return data_; }
  char* data() noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  size_t capacity() const noexcept { return capacity_; }
  std::string_view view() const noexcept { return {data_, size_}; }

 private:
  void release() noexcept;

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool mapped_ = false;
};

// Asks the system to back [p, p + size) with memory now, as a write would, so that the first
// touch later costs nothing; where the system cannot (or the range is not a mapping of this
// process), false and nothing happens. For a thread that runs ahead of the one filling a body.
bool prefaultForWrite(char* p, size_t size) noexcept;

}  // namespace tollcaller::base
