#include "trust/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tollcaller::trust {

PathKind kindOf(const std::string& path) noexcept {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return PathKind::missing;
  if (S_ISREG(st.st_mode)) return PathKind::regularFile;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  return PathKind::other;
}

base::Result<std::string> readRegularFile(const std::string& path, size_t limit) {
  // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one; the
  // descriptor is then refused below for not being a regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {{}, base::Error(std::strerror(errno))};
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) return {{}, base::Error(std::strerror(errno))};
  if (S_ISDIR(st.st_mode)) return {{}, base::Error("is a directory")};
  if (!S_ISREG(st.st_mode)) return {{}, base::Error("not a regular file")};
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    return {{}, base::Error("larger than " + std::to_string(limit >> 20) + " MB")};
  }
  base::Result<std::string> out;
  try {
    out.value.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    for (;;) {
      if (got == out.value.size()) {
        // The file may have grown since fstat; read on, within the bound.
        if (out.value.size() >= limit) {
          char probe;
          if (read(fd, &probe, 1) > 0) {
            return {{}, base::Error("larger than " + std::to_string(limit >> 20) + " MB")};
          }
          break;
        }
        out.value.resize(std::min(limit, out.value.size() + 65536));
      }
      const ssize_t n = read(fd, &out.value[got], out.value.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return {{}, base::Error(std::strerror(errno))};
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    out.value.resize(got);
  } catch (...) {
    return {{}, base::Error("out of memory")};
  }
  return out;
}

}  // namespace tollcaller::trust
