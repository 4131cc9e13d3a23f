#include "base/byte_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "base/round_up.h"

namespace tollcaller::base {
namespace {

// Mappings grow in whole steps of this size, the size of a huge page on x86-64 and on arm64
// with 4 KiB pages.
constexpr size_t mapStep = size_t{2} << 20;
// Below this a plain heap block is cheaper than a mapping of its own.
constexpr size_t mapThreshold = size_t{256} << 10;

#if defined(__linux__)
// A fresh mapping starting on a mapStep boundary, so that huge pages can cover all of it; null
// when memory is refused.
char* mapAligned(size_t bytes) {
  const size_t padded = bytes + mapStep;
  if (padded < bytes) return nullptr;
  void* p = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* const raw = static_cast<char*>(p);
  char* const start =
      raw + (roundUp(reinterpret_cast<uintptr_t>(raw), mapStep) - reinterpret_cast<uintptr_t>(raw));
  if (start != raw) munmap(raw, static_cast<size_t>(start - raw));
  const size_t after = static_cast<size_t>(raw + padded - (start + bytes));
  if (after != 0) munmap(start + bytes, after);
  return start;
}

// Asks for huge pages. Each first touch of a fresh page costs a fault, and on the virtual
// machines this was measured on a very dear one (about 15 us per 4 KiB page, 4 ms per MB):
// one fault per 2 MiB instead of 512 makes holding a large body nearly free. Advice only:
// where the system has none to give, the pages stay ordinary.
void adviseHugePages(char* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  madvise(p, bytes, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}
#endif

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() { release(); }

void ByteBuffer::release() noexcept {
  if (data_ == nullptr) return;
#if defined(__linux__)
  if (mapped_) {
    munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
#else
  std::free(data_);
#endif
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

bool ByteBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return true;
#if defined(__linux__)
  if (capacity >= mapThreshold) {
    const size_t bytes = roundUp(capacity, mapStep);
    char* p;
    if (mapped_) {
      // Moves the page tables, not the bytes: growing a huge body costs no copy.
      void* moved = mremap(data_, capacity_, bytes, MREMAP_MAYMOVE);
      if (moved == MAP_FAILED) return false;
      p = static_cast<char*>(moved);
    } else {
      p = mapAligned(bytes);
      if (p == nullptr) return false;
    }
    adviseHugePages(p, bytes);
    if (!mapped_ && data_ != nullptr) {
      std::memcpy(p, data_, size_);
      std::free(data_);
    }
    data_ = p;
    capacity_ = bytes;
    mapped_ = true;
    return true;
  }
#endif
  void* p = std::realloc(data_, capacity);
  if (p == nullptr) return false;
  data_ = static_cast<char*>(p);
  capacity_ = capacity;
  return true;
}

char* ByteBuffer::tail(size_t min) {
  if (capacity_ - size_ < min) {
    size_t want = capacity_ < 4096 ? 4096 : capacity_ * 2;
    if (want - size_ < min) want = size_ + min;
    if (want < size_) return nullptr;  // overflow
    if (!reserve(want) && !reserve(size_ + min)) return nullptr;
  }
  return data_ + size_;
}

bool ByteBuffer::append(const char* data, size_t size) {
  if (size == 0) return true;
  char* dst = tail(size);
  if (dst == nullptr) return false;
  std::memcpy(dst, data, size);
  size_ += size;
  return true;
}

bool prefaultForWrite(char* p, size_t size) noexcept {
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it (EINVAL)
#endif
  return madvise(p, size, MADV_POPULATE_WRITE) == 0;
#else
  (void)p;
  (void)size;
  return false;
#endif
}

}  // namespace tollcaller::base
