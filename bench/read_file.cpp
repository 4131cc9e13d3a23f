#include "read_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tollcaller::bench {

bool readWholeFile(const char* path, ByteBuffer& out) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && !out.reserve(static_cast<size_t>(st.st_size))) {
    ::close(fd);
    return false;
  }
  constexpr size_t kPiece = size_t{1} << 20;
  for (;;) {
    char* dst = out.tail(kPiece);
    if (dst == nullptr) break;
    const ssize_t n = ::read(fd, dst, kPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    out.commit(static_cast<size_t>(n));
  }
  ::close(fd);
  return false;
}

}  // namespace tollcaller::bench
