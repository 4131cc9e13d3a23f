#include "base/sink.h"

#include <cerrno>

#include <unistd.h>

namespace tollcaller::base {

void FdSink::write(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed pipe or a full disk is not ours to report
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace tollcaller::base
