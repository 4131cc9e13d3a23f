// libcurl's informational texts (CURLINFO_TEXT) that tell what happened to an HTTP/2 stream,
// and the few parts of its account of a failure (its error buffer) that choose between two of
// the client's words.
//
// What is still read here, and why nothing structured stands in for it:
//   - "[HTTP/2] [<id>] OPENED stream for <url>": the request's stream; no getinfo names it.
//   - "[HTTP/2] [<id>] <- FRAME[<type>, ...]" (the frame trace, asked for by traceHttp2Frames):
//     END_STREAM and RST_STREAM of that stream, which libcurl hands over in no other way; it
//     takes a connection torn down under a stream, or a reset with NO_ERROR, for the end.
//   - "received GOAWAY, error=<n>, last_stream=<n>": the server's GOAWAY, for which libcurl has
//     no getinfo either; it tells a request refused unprocessed from one taken on.
//   - "REFUSED_STREAM, retrying a fresh connect" and "HTTP/2 stream <id> was not closed cleanly:
//     HTTP_1_1_REQUIRED (err 13)": libcurl's own resend, or its refusal, after a reset it read
//     before the client could (the frame trace names the same resets where it comes first).
//   - "Connection #<n> to host <host> left intact": that the connection outlived the transfer.
// Whether an HTTP/1 body ends with the connection, and whether TLS confirmed that end with
// close_notify, come from the client's own parse of the head and from OpenSSL (origin_tls.h).
//
// Every text is matched whole (one trailing line feed aside) against the grammar libcurl 8.14
// and later write it in, from the first byte: a text that merely holds one of them, such as the
// trace of a header, a reason phrase, a certificate field or a GOAWAY's debug data, reads as
// Other. A text in no known form reads as Other, and what depends on it falls back to libcurl's
// own verdict.
#pragma once

#include <string_view>

namespace tollcaller::http {

enum class LibcurlEvent {
  Other,
  StreamOpened,    // the request went out on HTTP/2 stream `stream`
  Goaway,          // the server sent GOAWAY with `error` and `lastStream`
  RefusedStream,   // the stream was refused (REFUSED_STREAM) before any byte of an answer
  Http11Required,  // the stream was reset with HTTP_1_1_REQUIRED
  ConnectionKept,  // the transfer ended with its connection still sound
  FrameIn,         // an HTTP/2 frame arrived on `stream`
};

struct LibcurlText {
  LibcurlEvent event = LibcurlEvent::Other;
  long stream = -1;
  long error = -1;
  long lastStream = -1;
  bool endStream = false;  // FrameIn: the frame carried END_STREAM
  bool reset = false;      // FrameIn: the frame was RST_STREAM
};

LibcurlText readLibcurlText(std::string_view text);

// Asks libcurl to trace every HTTP/2 frame into its informational texts; false when this
// libcurl cannot (one built without its verbose texts). Once per process, after libcurl's
// global set-up.
bool traceHttp2Frames();

// libcurl's account of a failure (its error buffer):
// whether it says one of its nghttp2 callbacks failed, which over HTTP/2 means that a header
// block outgrew its buffer;
bool http2CallbackFailed(std::string_view libcurlReason);
// the name of an error code of RFC 9113, or null for NO_ERROR, PROTOCOL_ERROR (which nghttp2
// may have detected itself) and a number out of the table;
const char* http2ErrorName(long code);
// the error code a closed stream's account names (one the server chose), or null;
const char* http2ErrorNamed(std::string_view libcurlReason);
// whether it names the chunked coding, as every account of a broken one does. It only picks
// the words of a failure that is one either way.
bool namesChunkedCoding(std::string_view libcurlReason);
// whether it names the Content-Length field, as every version's refusal of one does.
bool namesContentLength(std::string_view libcurlReason);
// whether it says no subject name of the certificate matches the host, as every version's
// account of its own host name check does.
bool namesSubjectName(std::string_view libcurlReason);
// whether it is nghttp2's refusal of a header block in too many CONTINUATION frames;
bool tooManyContinuations(std::string_view libcurlReason);
// the value of a ":status" field that nghttp2 refused (from 1.6x on it takes only 100 to 999),
// when the account is exactly nghttp2's words for that and the value three digits; else empty.
std::string_view refusedHttp2Status(std::string_view libcurlReason);

}  // namespace tollcaller::http
