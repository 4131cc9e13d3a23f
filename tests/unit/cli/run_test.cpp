/*
 * Tests of cli::run with string sinks for output and error output. A bad flag returns the flag
 * parser's error with no cause, prints it followed by the usage text, and requests nothing. An
 * empty URL and the default endpoint each fail the first GET with a message whose fixed prefix is
 * checked.
 */
#include "cli/run.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "options/flags.h"

namespace tollcaller::cli {
namespace {

TEST(Run, OptionErrorsComeBackUnchangedAndNothingIsRequested) {
  base::StringSink w, errOut;
  // A valid URL comes first, so the empty output shows that the bad flag stopped the run before
  // anything was requested.
  base::MaybeError err = run({"-url", "http://127.0.0.1:1/", "-bogus"}, w, errOut);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "flag provided but not defined: -bogus");
  EXPECT_EQ(err->cause(), nullptr);
  EXPECT_EQ(w.text(), "");
  EXPECT_EQ(errOut.text(), "flag provided but not defined: -bogus\n" + options::usageText());
}

TEST(Run, AnEmptyUrlFailsTheFirstRequest) {
  base::StringSink w, errOut;
  base::MaybeError err = run({"-url="}, w, errOut);
  ASSERT_TRUE(err);
  // rfind at 0 tests only for the prefix, since the connection error that follows depends on the
  // system.
  EXPECT_EQ(err->message().rfind("initial GET : performing request: Get \"\": ", 0), 0u)
      << err->message();
  ASSERT_NE(err->cause(), nullptr);
  // The message is the prefix followed by its cause's text, so the request error is wrapped and
  // not copied.
  EXPECT_EQ(err->message(), "initial GET : " + err->cause()->message());
  EXPECT_EQ(w.text(), "");
  EXPECT_EQ(errOut.text(), "");
}

// Whether something accepts connections on 127.0.0.1:port (a development server, say).
bool listening(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // A socket that cannot be made counts as listening, so the test is skipped instead of run when
  // the state of the port is unknown.
  if (fd < 0) return true;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return connected;
}

TEST(Run, NoArgumentsCallTheDefaultEndpoint) {
  // A server on this port could answer the request, and then no error would come back.
  if (listening(8787)) GTEST_SKIP() << "something listens on 127.0.0.1:8787";
  base::StringSink w, errOut;
  base::MaybeError err = run({}, w, errOut);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message().rfind(
                "initial GET http://127.0.0.1:8787/v1/paid/research: performing request: Get "
                "\"http://127.0.0.1:8787/v1/paid/research\": ",
                0),
            0u)
      << err->message();
  EXPECT_EQ(w.text(), "");
  EXPECT_EQ(errOut.text(), "");
}

}  // namespace
}  // namespace tollcaller::cli
