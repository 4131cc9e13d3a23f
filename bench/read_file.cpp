#include "read_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/page_backer.h"

namespace tollcaller::bench {
namespace {

// Files from this size on get their memory backed ahead on a second thread, as the client does
// for a large body while it arrives.
constexpr size_t backAheadFrom = size_t{4} << 20;

bool readInto(int fd, base::ByteBuffer& out, std::atomic<size_t>& filled) {
  constexpr size_t piece = size_t{1} << 20;
  for (;;) {
    char* dst = out.tail(piece);
    if (dst == nullptr) return false;
    const ssize_t n = ::read(fd, dst, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    out.commit(static_cast<size_t>(n));
    filled.store(out.size(), std::memory_order_relaxed);
  }
}

}  // namespace

bool readWholeFile(const char* path, base::ByteBuffer& out) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  const size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  if (size > 0 && !out.reserve(size)) {
    ::close(fd);
    return false;
  }
  std::atomic<size_t> filled{0};
  std::atomic<bool> done{false};
  std::thread ahead;
  if (size >= backAheadFrom) {
    // The buffer was sized for the whole file and does not move while it is read.
    try {
      ahead = std::thread([&done, &filled, base = out.data(), capacity = out.capacity()] {
        base::PageBacker backer(base, capacity);
        while (!done.load(std::memory_order_relaxed)) {
          if (!backer.stepAhead(filled.load(std::memory_order_relaxed))) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
          }
        }
      });
    } catch (const std::system_error&) {
      // No second thread: the reading thread touches its pages itself.
    }
  }
  const bool ok = readInto(fd, out, filled);
  done.store(true);
  if (ahead.joinable()) ahead.join();
  ::close(fd);
  return ok;
}

}  // namespace tollcaller::bench
