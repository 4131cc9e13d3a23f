// The program: the arguments after its own name go to run; a failed run ends with one
// "error: " line on standard error and exit status 1.
#include <csignal>
#include <string>
#include <vector>

#include "base/sink.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill us before the exit status is set; writes to a closed
  // pipe then simply fail, and failed writes are ignored.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args;
  if (argc > 1) args.assign(argv + 1, argv + argc);

  tollcaller::FdSink out(1);
  tollcaller::FdSink err(2);
  tollcaller::MaybeError failure = tollcaller::run(args, out, err);
  if (failure) {
    err.write("error: " + failure->message() + "\n");
    return 1;
  }
  return 0;
}
