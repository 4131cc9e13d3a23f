/*
 * Runs getResource against scripted LoopbackServer replies and bad URL texts, and checks the
 * ResponseResult it returns. Any HTTP status, 500 included, counts as a success with its whole
 * body. A failure is told apart by its message prefix, "building request: ", "performing request:
 * " or "reading response body: ", which shows how far the call got. A failure after the head keeps
 * the status and leaves the body empty, and one client time limit is checked before the head,
 * during the body and across a redirect chain.
 */
#include "http/get_resource.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "gzip_of.h"
#include "loopback_server.h"

namespace tollcaller::http {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackServer;

// Builds a minimal HTTP/1.1 reply with a matching Content-Length and the reason phrase X; each
// header in extra must end in its own CRLF. For example, reply(204, "") yields "HTTP/1.1 204
// X\r\nContent-Length: 0\r\n\r\n".
std::string reply(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

bool endsWith(const std::string& s, const std::string& tail) {
  // The size check comes first so the subtraction cannot wrap when s is shorter than tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(GetResource, EveryStatusIsASuccessWithItsWholeBody) {
  LoopbackServer server([](int fd, int n) {
    // n counts requests across the whole server, so the first call gets the 500 and the second the
    // 204; returning true keeps the connection open for the next head.
    if (n == 0) LoopbackServer::send(fd, reply(500, "boom\n"));
    if (n == 1) LoopbackServer::send(fd, reply(204, ""));
    return true;
  });
  http::Client client(milliseconds(5000));
  ResponseResult r = getResource(client, server.url("/x"), "");
  // The streamed message is evaluated only when the assertion fails, that is when error is set, so
  // the dereference is reached only then.
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body.view(), "boom\n");

  r = getResource(client, server.url("/y"), "");
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body.size(), 0u);
}

TEST(GetResource, WhichTextsFailAtBuildingAndWhichAtPerforming) {
  struct Case {
    std::string url, message;
  };
  // Texts the URL parser rejects fail while building; texts that parse but name no usable scheme
  // or no host fail while performing. The quoted URL drops its fragment and shows a password as
  // ***.
  const Case cases[] = {
      {"http://a b/",
       R"(building request: parse "http://a b/": invalid character " " in host name)"},
      {"http://h:80a/",
       R"(building request: parse "http://h:80a/": invalid port ":80a" after host)"},
      {"http://[::1/", R"(building request: parse "http://[::1/": missing ']' in host)"},
      {"127.0.0.1:8787/x",
       R"(building request: parse "127.0.0.1:8787/x": first path segment in URL cannot contain colon (the URL must begin with http:// or https://))"},
      {"http://h/\x01#frag",
       R"(building request: parse "http://h/\x01": invalid control character in URL)"},
      {"",
       R"(performing request: Get "": unsupported protocol scheme "" (the URL must begin with http:// or https://))"},
      {"localhost:8787/x",
       R"(performing request: Get "localhost:8787/x": unsupported protocol scheme "localhost" (the URL must begin with http:// or https://))"},
      {"ftp://h/f",
       R"(performing request: Get "ftp://h/f": unsupported protocol scheme "ftp" (the URL must begin with http:// or https://))"},
      {"http:///x", R"(performing request: Get "http:///x": no host in request URL)"},
      {"http://u:pw@/x", R"(performing request: Get "http://u:***@/x": no host in request URL)"},
  };
  http::Client client(milliseconds(2000));
  for (const Case& c : cases) {
    ResponseResult r = getResource(client, c.url, "");
    ASSERT_TRUE(r.error) << c.url;
    EXPECT_EQ(r.error->message(), c.message);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body.size(), 0u);  // the body is absent
  }
}

TEST(GetResource, AFailureWhileReadingKeepsTheStatusAndDropsTheBody) {
  const std::string packed = testing::gzipOf("{\"ok\":true}");
  LoopbackServer server([&packed](int fd, int n) {
    if (n == 0) {
      // The head promises 100 body bytes but only 8 follow before the close, so the failure comes
      // after the status is known.
      LoopbackServer::send(fd, "HTTP/1.1 203 X\r\nContent-Length: 100\r\n\r\n{\"half\":");
      return false;  // the connection ends in mid-body
    }
    // Cutting 6 bytes removes most of the 8-byte gzip trailer, while Content-Length matches what
    // is sent, so only the decoder can notice.
    LoopbackServer::send(
        fd, reply(201, packed.substr(0, packed.size() - 6), "Content-Encoding: gzip\r\n"));
    return true;
  });
  http::Client client(milliseconds(5000));
  ResponseResult r = getResource(client, server.url("/cut"), "");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message().rfind("reading response body: ", 0), 0u) << r.error->message();
  EXPECT_EQ(r.status, 203);
  EXPECT_EQ(r.body.size(), 0u);  // the body is absent

  r = getResource(client, server.url("/gzip"), "");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message().rfind("reading response body: invalid gzip data: ", 0), 0u)
      << r.error->message();
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body.size(), 0u);  // the body is absent
}

TEST(GetResource, TheTimeLimitBeforeTheHeadAndWhileReadingTheBody) {
  // silent reads the head and then answers nothing for 3 s; stalling sends the head and 4 of the
  // 10 promised body bytes, then waits. Both waits far exceed the client's 0.4 s limit.
  LoopbackServer silent([&silent](int, int) {
    silent.pause(milliseconds(3000));
    return false;
  });
  LoopbackServer stalling([&stalling](int fd, int) {
    LoopbackServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"a\"");
    stalling.pause(milliseconds(3000));
    return false;
  });
  http::Client client(milliseconds(400));
  ResponseResult r = getResource(client, silent.url("/wait"), "");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message(),
            "performing request: Get \"" + silent.url("/wait") +
                "\": deadline exceeded (client time limit of 0.4 s exceeded while awaiting "
                "headers)");
  EXPECT_EQ(r.status, 0);

  r = getResource(client, stalling.url("/body"), "");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message(),
            "reading response body: deadline exceeded (client time limit of 0.4 s or "
            "cancellation interrupted reading the body)");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), 0u);  // the body is absent
}

// A failure with a cause keeps it: the URL parser's own error, not only its text, is what a
// bad Location ends in.
TEST(GetResource, ABadLocationKeepsTheParsersErrorAsItsCause) {
  LoopbackServer server([](int fd, int) {
    LoopbackServer::send(fd, reply(302, "", "Location: http://[::1/x\r\n"));
    return true;
  });
  http::Client client(milliseconds(5000));
  ResponseResult r = getResource(client, server.url("/moved"), "");
  ASSERT_TRUE(r.error);
  const std::string parser = R"(parse "http://[::1/x": missing ']' in host)";
  EXPECT_TRUE(
      endsWith(r.error->message(), R"(failed to parse Location header "http://[::1/x": )" + parser))
      << r.error->message();
  const base::Error* innermost = r.error->cause();
  ASSERT_NE(innermost, nullptr);
  int depth = 1;
  while (innermost->cause() != nullptr) {
    innermost = innermost->cause();
    ++depth;
  }
  EXPECT_EQ(innermost->message(), parser);
  EXPECT_EQ(depth, 3);  // performing request: / Get "...": / failed to parse Location header
}

TEST(GetResource, OneDeadlineCoversTheWholeRedirectChain) {
  // Every hop waits 150 ms and redirects to the next path, so the chain never ends by itself;
  // under one 500 ms limit the fourth reply, due at about 600 ms, comes too late.
  LoopbackServer server([&server](int fd, int n) {
    server.pause(milliseconds(150));
    LoopbackServer::send(fd, reply(302, "", "Location: /hop" + std::to_string(n + 1) + "\r\n"));
    return true;
  });
  http::Client client(milliseconds(500));
  ResponseResult r = getResource(client, server.url("/hop0"), "");
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(
      endsWith(r.error->message(), "(client time limit of 0.5 s exceeded while awaiting headers)"))
      << r.error->message();
  // A limit that restarted on each hop would let every 150 ms hop succeed, so the request count
  // would keep growing.
  EXPECT_LT(server.requests(), 6);
}

}  // namespace
}  // namespace tollcaller::http
