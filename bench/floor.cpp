// The floor: what any printer of a whole body pays before it looks at a single byte. It reads
// the file into the same kind of buffer the client keeps a body in and writes it out unchanged
// through a 1 MiB buffer, so the gap between it and a printer is the printer's own work.
//
//   floor FILE > /dev/null
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/byte_buffer.h"
#include "base/sink.h"
#include "read_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: floor FILE\n", stderr);
    return 2;
  }
  tollcaller::base::ByteBuffer body;
  if (!tollcaller::bench::readWholeFile(argv[1], body)) {
    std::perror(argv[1]);
    return 1;
  }
  constexpr size_t outBytes = size_t{1} << 20;
  std::unique_ptr<char[]> out(new char[outBytes]);
  tollcaller::base::FdSink sink(1);
  const char* p = body.data();
  size_t left = body.size();
  while (left > 0) {
    const size_t n = left < outBytes ? left : outBytes;
    std::memcpy(out.get(), p, n);
    sink.write(std::string_view(out.get(), n));
    p += n;
    left -= n;
  }
  return 0;
}
