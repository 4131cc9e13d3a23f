// libcurl's informational texts (CURLINFO_TEXT) that tell what happened to an HTTP/2 stream and
// how an HTTP/1 body over TLS ended: libcurl hands over no frame or alert itself; and the few
// parts of its account of a failure that the causes depend on. Every text of libcurl's the
// client reads is read here, in the forms of every libcurl version tested; a text in no known
// form reads as Other (or as nothing), and what depends on it falls back to libcurl's own
// verdict.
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
  BodyUntilClose,  // an HTTP/1 body framed by nothing but the connection's close
  CloseNotify,     // the server's TLS close_notify arrived
  FrameIn,         // an HTTP/2 frame arrived on `stream` (traced by libcurl 8.3 and later)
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

// Asks libcurl to trace every HTTP/2 frame into its informational texts, where it can; false
// when this libcurl cannot (before 8.3). Once per process, after libcurl's global set-up.
bool traceHttp2Frames();

// libcurl's account of a failure (its error buffer):
// whether it says one of its nghttp2 callbacks failed, which over HTTP/2 means that a header
// block outgrew its buffer;
bool http2CallbackFailed(std::string_view libcurlReason);
// the error code of RFC 9113 a closed stream's account names (one the server chose; none for
// PROTOCOL_ERROR, which nghttp2 may have detected itself), or null;
const char* http2ErrorNamed(std::string_view libcurlReason);
// whether it names the chunked coding, as every version's account of a broken one does.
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
