// The printer alone: the file is read as a response body would be held, then printed exactly
// as the client prints a result. Not installed; it separates the printer's cost from the
// transfer's.
//
//   print_file FILE > /dev/null
#include <cstdio>

#include "base/byte_buffer.h"
#include "base/sink.h"
#include "json/print_json.h"
#include "read_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: print_file FILE\n", stderr);
    return 2;
  }
  tollcaller::base::ByteBuffer body;
  if (!tollcaller::bench::readWholeFile(argv[1], body)) {
    std::perror(argv[1]);
    return 1;
  }
  tollcaller::base::FdSink out(1);
  if (tollcaller::base::MaybeError err = tollcaller::json::printJSON(out, body.view())) {
    std::fprintf(stderr, "error: %s\n", err->message().c_str());
    return 1;
  }
  return 0;
}
