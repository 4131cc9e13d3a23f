// The program: the arguments after its own name go to run; a failed run ends with one
// "error: " line on standard error and exit status 1.
#include <csignal>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/phase_marks.h"
#include "base/sink.h"
#include "base/terminal_safe_sink.h"
#include "cli/run.h"

namespace {

// A terminal gets control characters shown escaped, since much of what is printed comes from
// the server; a pipe or a file gets every byte exactly as written.
tollcaller::base::Sink& forStream(tollcaller::base::FdSink& raw,
                                  std::optional<tollcaller::base::TerminalSafeSink>& safe) {
  if (isatty(raw.fd()) == 1) return safe.emplace(raw);
  return raw;
}

int runProgram(int argc, char** argv, tollcaller::base::Sink& out, tollcaller::base::Sink& err) {
  std::vector<std::string> args;
  if (argc > 1) args.assign(argv + 1, argv + argc);

  tollcaller::base::MaybeError failure = tollcaller::cli::run(args, out, err);
  if (!failure) return 0;
  // In pieces: the message may quote a whole body, and a second copy of it might not fit.
  err.write("error: ");
  err.write(failure->message());
  err.write("\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away must not kill us before the exit status is set; writes to a closed
  // pipe then simply fail, and failed writes are ignored.
  tollcaller::base::phase::mark("main");
  std::signal(SIGPIPE, SIG_IGN);

  tollcaller::base::FdSink rawOut(1);
  tollcaller::base::FdSink rawErr(2);
  std::optional<tollcaller::base::TerminalSafeSink> safeOut;
  std::optional<tollcaller::base::TerminalSafeSink> safeErr;
  tollcaller::base::Sink& out = forStream(rawOut, safeOut);
  tollcaller::base::Sink& err = forStream(rawErr, safeErr);

  try {
    const int status = runProgram(argc, argv, out, err);
    tollcaller::base::phase::report();
    return status;
  } catch (const std::bad_alloc&) {
    // Running out of memory is the one exception that base/error.h lets rise this far, from any
    // layer (a huge body copied into a message, say); it ends the run like any other failure.
    // What held the memory is freed by now, so the line still fits. Nothing else is caught: any
    // other exception is a bug, and stops the program where it was thrown.
    err.write("error: out of memory\n");
    return 1;
  }
}
