#include "http/libcurl_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace tollcaller::http {
namespace {

struct Recorded {
  const char* version;  // the libcurl that wrote it
  std::string text;     // as handed to the debug callback, line feed included
  LibcurlEvent event;
  long stream = -1;
  long error = -1;
  long lastStream = -1;
  bool endStream = false;
  bool reset = false;
};

// Texts recorded from libcurl 8.14.1 with the HTTP/2 frame trace on, against the raw HTTP/2 and
// HTTP/1.1 servers of the end-to-end tests.
const Recorded recorded[] = {
    {"8.14", "[HTTP/2] [3] OPENED stream for https://localhost:49553/v1/paid/research\n",
     LibcurlEvent::StreamOpened, 3},
    {"8.14", "received GOAWAY, error=2, last_stream=1\n", LibcurlEvent::Goaway, -1, 2, 1},
    {"8.14", "REFUSED_STREAM, retrying a fresh connect\n", LibcurlEvent::RefusedStream},
    {"8.14", "HTTP/2 stream 1 was not closed cleanly: HTTP_1_1_REQUIRED (err 13)\n",
     LibcurlEvent::Http11Required},
    {"8.14", "Connection #0 to host localhost left intact\n", LibcurlEvent::ConnectionKept},
    {"8.14", "[HTTP/2] [1] <- FRAME[DATA, len=3, eos=1, padlen=0]\n", LibcurlEvent::FrameIn, 1, -1,
     -1, true},
    {"8.14", "[HTTP/2] [1] <- FRAME[DATA, len=3, eos=0, padlen=0]\n", LibcurlEvent::FrameIn, 1},
    {"8.14", "[HTTP/2] [1] <- FRAME[HEADERS, len=44, hend=1, eos=1]\n", LibcurlEvent::FrameIn, 1,
     -1, -1, true},
    {"8.14", "[HTTP/2] [1] <- FRAME[RST_STREAM, len=4, flags=0, error=0]\n", LibcurlEvent::FrameIn,
     1, 0, -1, false, true},
    {"8.14", "[HTTP/2] [3] <- FRAME[RST_STREAM, len=4, flags=0, error=7]\n", LibcurlEvent::FrameIn,
     3, 7, -1, false, true},
    {"8.14", "[HTTP/2] [0] <- FRAME[SETTINGS, len=0]\n", LibcurlEvent::FrameIn, 0},
    {"8.14", "[HTTP/2] [0] <- FRAME[GOAWAY, error=0, reason='x', last_stream=1]\n",
     LibcurlEvent::FrameIn, 0},
    // What the client must not read as an event: frames it sent, retries that name no cause,
    // texts whose events come from elsewhere now, and texts that quote the server (a header, a
    // certificate field, a GOAWAY's debug data) whatever they hold.
    {"8.14", "[HTTP/2] [1] -> FRAME[HEADERS, len=44, hend=1, eos=1]\n", LibcurlEvent::Other},
    {"8.14", "Connection died, retrying a fresh connect (retry count: 1)\n", LibcurlEvent::Other},
    {"8.14", "TLSv1.3 (IN), TLS alert, close notify (256):\n", LibcurlEvent::Other},
    {"8.14", "no chunk, no close, no size. Assume close to signal end\n", LibcurlEvent::Other},
    {"7.88", "Using Stream ID: 1 (easy handle 0x5585f14774b0)\n", LibcurlEvent::Other},
    {"8.14", "[HTTP/2] [1] header: x-a: Using Stream ID: 0\n", LibcurlEvent::Other},
    {"8.14", "[HTTP/2] [1] header: x-a: [HTTP/2] [1] <- FRAME[DATA, len=3, eos=1, padlen=0]\n",
     LibcurlEvent::Other},
    {"8.14", "[HTTP/2] [1] header: x-a: [HTTP/2] [9] OPENED stream for https://x/\n",
     LibcurlEvent::Other},
    {"8.14", "[HTTP/2] [1] header: x-a: received GOAWAY, error=0, last_stream=0\n",
     LibcurlEvent::Other},
    {"8.14", "[HTTP/2] [1] status: HTTP/2 200\n", LibcurlEvent::Other},
    {"8.14", " subject: CN=REFUSED_STREAM, retrying a fresh connect\n", LibcurlEvent::Other},
    {"8.14", "[HTTP/2] [1] <- FRAME[DATA, len=3, eos=1, padlen=0]\n[HTTP/2] [1] x\n",
     LibcurlEvent::Other},
    {"8.14", "[HTTP/2] [1] <- FRAME[DATA, len=3, eos=1, padlen=0] \n", LibcurlEvent::Other},
    {"8.14", "received GOAWAY, error=0, last_stream=0 x\n", LibcurlEvent::Other},
    {"8.14", "REFUSED_STREAM, retrying a fresh connect!\n", LibcurlEvent::Other},
    {"8.14", "Connection #0 to host a b left intact\n", LibcurlEvent::Other},
    {"8.14", "[HTTP/2] [1] OPENED stream for https://x/ y\n", LibcurlEvent::Other},
};

TEST(LibcurlTexts, RecordedTexts) {
  for (const Recorded& r : recorded) {
    const LibcurlText got = readLibcurlText(r.text);
    EXPECT_EQ(got.event, r.event) << r.version << ": " << r.text;
    if (got.event != r.event || r.event == LibcurlEvent::Other) continue;
    EXPECT_EQ(got.stream, r.stream) << r.text;
    EXPECT_EQ(got.error, r.error) << r.text;
    EXPECT_EQ(got.lastStream, r.lastStream) << r.text;
    EXPECT_EQ(got.endStream, r.endStream) << r.text;
    EXPECT_EQ(got.reset, r.reset) << r.text;
  }
}

TEST(LibcurlTexts, NumbersOutOfRangeReadAsNone) {
  const LibcurlText got = readLibcurlText("received GOAWAY, error=99999999999999, last_stream=1\n");
  EXPECT_EQ(got.event, LibcurlEvent::Goaway);
  EXPECT_EQ(got.error, -1);
  EXPECT_EQ(got.lastStream, 1);
  EXPECT_EQ(readLibcurlText("[HTTP/2] [x1] <- FRAME[DATA, len=3, eos=1, padlen=0]\n").event,
            LibcurlEvent::Other);
}

TEST(LibcurlTexts, AccountsOfAFailure) {
  // The words for a header block that outgrew nghttp2's buffer, only at the account's start.
  EXPECT_TRUE(http2CallbackFailed(
      "nghttp2_session_mem_recv() returned -902:The user callback function failed"));
  EXPECT_FALSE(http2CallbackFailed("nghttp2_session_mem_recv() returned -903:other"));
  EXPECT_FALSE(http2CallbackFailed(
      "SSL: certificate subject name 'nghttp2_session_mem_recv() returned -902' does not match"));

  struct Named {
    const char* reason;
    const char* code;  // nullptr: none named
  };
  const Named named[] = {
      {"HTTP/2 stream 1 was not closed cleanly: INTERNAL_ERROR (err 2)", "INTERNAL_ERROR"},
      {"HTTP/2 stream 1 reset by server (error 0xb ENHANCE_YOUR_CALM)", "ENHANCE_YOUR_CALM"},
      {"HTTP/2 stream 3 was not closed cleanly: PROTOCOL_ERROR (err 1)", nullptr},
      {"HTTP/2 stream 1 was not closed cleanly before end of the underlying stream", nullptr},
      {"SSL: certificate subject name 'INTERNAL_ERROR' does not match target host name", nullptr},
      {"HTTP/2 stream 1 was not closed cleanly: BOGUS_ERROR (err 99)", nullptr},
  };
  for (const Named& n : named) {
    const char* got = http2ErrorNamed(n.reason);
    EXPECT_EQ(got == nullptr ? std::string("none") : std::string(got),
              n.code == nullptr ? "none" : n.code)
        << n.reason;
  }

  EXPECT_TRUE(namesChunkedCoding("Illegal or missing hexadecimal sequence in chunked-encoding"));
  EXPECT_TRUE(namesChunkedCoding("chunk hex-length char not a hex digit: 0x7a"));
  EXPECT_FALSE(namesChunkedCoding("Recv failure: Connection reset by peer"));
}

// nghttp2's refusal of a :status field quotes the value the server sent: only a text that is
// exactly that refusal, with three digits closing it, yields a value, so no value or name a
// server writes can pose as one.
TEST(LibcurlTexts, AStatusNghttp2Refused) {
  struct Row {
    const char* reason;
    const char* value;  // "": none
  };
  const Row rows[] = {
      {"Invalid HTTP header field was received: frame type: 1, stream: 1, name: [:status], "
       "value: [000]",
       "000"},
      {"Invalid HTTP header field was received: frame type: 1, stream: 13, name: [:status], "
       "value: [099]",
       "099"},
      {"Invalid HTTP header field was received: frame type: 1, stream: 1, name: [:status], "
       "value: [1000]",
       ""},
      {"Invalid HTTP header field was received: frame type: 1, stream: 1, name: [x], value: "
       "[], name: [:status], value: [000]",
       ""},
      {"Invalid HTTP header field was received: frame type: 1, stream: 1, name: [:status], "
       "value: [0], value: [00]",
       ""},
      {"Invalid HTTP header field was received: frame type: 5, stream: 1, name: [:status], "
       "value: [000]",
       ""},
      {"HTTP/2 stream 1 was not closed cleanly: PROTOCOL_ERROR (err 1)", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(refusedHttp2Status(r.reason), r.value) << r.reason;

  EXPECT_TRUE(tooManyContinuations(
      "nghttp2 recv error -905: Too many CONTINUATION frames following a HEADER frame"));
  EXPECT_TRUE(namesContentLength("Invalid Content-Length: value"));
  EXPECT_FALSE(namesContentLength("NUL byte in header"));
  // 8.14's and 8.23's accounts of a host name the certificate does not hold.
  EXPECT_TRUE(namesSubjectName(
      "SSL: no alternative certificate subject name matches target ipv4 address '127.0.0.1'"));
  EXPECT_TRUE(namesSubjectName(
      "SSL: no alternative certificate subject name matches target hostname 'localhost'"));
}

}  // namespace
}  // namespace tollcaller::http
