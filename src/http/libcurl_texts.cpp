#include "http/libcurl_texts.h"

#include <curl/curl.h>

#include "text/ascii.h"

namespace tollcaller::http {
namespace {

// The decimal number right after `key` in text, or -1: libcurl writes none longer than ten
// digits.
long numberAfter(std::string_view text, std::string_view key) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return -1;
  return static_cast<long>(
      text::parseDecimal(text::leadingDigits(text.substr(at + key.size())), 10));
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// "[HTTP/2] [<stream>] <- FRAME[<TYPE>, <numbers>]" (8.3 and later, with frame tracing): the
// stream, the type and the part inside the brackets, which holds nothing the server wrote.
bool readFrame(std::string_view text, LibcurlText& out) {
  constexpr std::string_view lead = "[HTTP/2] [";
  constexpr std::string_view arrow = "] <- FRAME[";
  if (text.rfind(lead, 0) != 0) return false;
  const long stream = numberAfter(text, lead);
  const size_t at = text.find(arrow);
  if (stream < 0 || at == std::string_view::npos ||
      text.substr(lead.size(), at - lead.size()).find_first_not_of("0123456789") !=
          std::string_view::npos) {
    return false;
  }
  std::string_view frame = text.substr(at + arrow.size());
  frame = frame.substr(0, frame.find(']'));
  const std::string_view type = frame.substr(0, frame.find(','));
  out.event = LibcurlEvent::FrameIn;
  out.stream = stream;
  out.endStream = (type == "DATA" || type == "HEADERS") && has(frame, ", eos=1");
  out.reset = type == "RST_STREAM";
  if (out.reset) out.error = numberAfter(frame, "error=");
  return true;
}

}  // namespace

bool traceHttp2Frames() {
#if LIBCURL_VERSION_NUM >= 0x080300
  return curl_global_trace("http/2") == CURLE_OK;
#else
  return false;
#endif
}

bool http2CallbackFailed(std::string_view libcurlReason) {
  // libcurl 7.88's words. libcurl 8 reports the failure of any of its callbacks so, a server's
  // protocol violation among them.
  return has(libcurlReason, "nghttp2_session_mem_recv() returned -902");
}

const char* http2ErrorNamed(std::string_view libcurlReason) {
  // Every version words the account otherwise, but each names the code.
  static constexpr const char* names[] = {"INTERNAL_ERROR",
                                          "FLOW_CONTROL_ERROR",
                                          "SETTINGS_TIMEOUT",
                                          "STREAM_CLOSED",
                                          "FRAME_SIZE_ERROR",
                                          "REFUSED_STREAM",
                                          "CANCEL",
                                          "COMPRESSION_ERROR",
                                          "CONNECT_ERROR",
                                          "ENHANCE_YOUR_CALM",
                                          "INADEQUATE_SECURITY",
                                          "HTTP_1_1_REQUIRED"};
  for (const char* name : names) {
    if (has(libcurlReason, name)) return name;
  }
  return nullptr;
}

bool namesChunkedCoding(std::string_view libcurlReason) { return has(libcurlReason, "chunk"); }

bool namesContentLength(std::string_view libcurlReason) {
  return has(libcurlReason, "Content-Length");
}

bool namesSubjectName(std::string_view libcurlReason) {
  return has(libcurlReason, "certificate subject name");
}

bool tooManyContinuations(std::string_view libcurlReason) {
  return has(libcurlReason, "Too many CONTINUATION frames");
}

std::string_view refusedHttp2Status(std::string_view libcurlReason) {
  // "Invalid HTTP header field was received: frame type: 1, stream: <n>, name: [:status],
  // value: [<value>]": the name comes before the value, which the server wrote, and the value
  // must close the text, so no value can pose as another field.
  constexpr std::string_view lead =
      "Invalid HTTP header field was received: frame type: 1, stream: ";
  constexpr std::string_view name = ", name: [:status], value: [";
  if (libcurlReason.rfind(lead, 0) != 0) return {};
  std::string_view rest = libcurlReason.substr(lead.size());
  const size_t digits = rest.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos) return {};
  rest = rest.substr(digits);
  if (rest.rfind(name, 0) != 0) return {};
  rest = rest.substr(name.size());
  if (rest.size() != 4 || rest[3] != ']' ||
      rest.substr(0, 3).find_first_not_of("0123456789") != std::string_view::npos) {
    return {};
  }
  return rest.substr(0, 3);
}

LibcurlText readLibcurlText(std::string_view text) {
  LibcurlText out;
  if (readFrame(text, out)) return out;
  // 7.88: "Using Stream ID: 1 (easy handle 0x...)"; 8: "[HTTP/2] [1] OPENED stream for <url>".
  if (const long id = numberAfter(text, "Using Stream ID: "); id >= 0) {
    out.event = LibcurlEvent::StreamOpened;
    out.stream = id;
  } else if (text.rfind("[HTTP/2] [", 0) == 0 && has(text, "] OPENED stream for ")) {
    out.stream = numberAfter(text, "[HTTP/2] [");
    if (out.stream >= 0) out.event = LibcurlEvent::StreamOpened;
  } else if (text.rfind("recveived GOAWAY, error=", 0) == 0 ||
             text.rfind("received GOAWAY, error=", 0) == 0) {
    // 7.88 spells the first word so.
    out.event = LibcurlEvent::Goaway;
    out.error = numberAfter(text, "error=");
    out.lastStream = numberAfter(text, "last_stream=");
  } else if (text.rfind("REFUSED_STREAM, retrying a fresh connect", 0) == 0) {
    out.event = LibcurlEvent::RefusedStream;
  } else if (text.rfind("HTTP/2 stream ", 0) == 0 && has(text, "HTTP_1_1_REQUIRED")) {
    out.event = LibcurlEvent::Http11Required;
  } else if (text.rfind("Connection #", 0) == 0 && has(text, " left intact")) {
    out.event = LibcurlEvent::ConnectionKept;
  } else if (text.rfind("no chunk, no close, no size. Assume close to signal end", 0) == 0) {
    out.event = LibcurlEvent::BodyUntilClose;
  } else if (text.rfind("TLSv1.", 0) == 0 && has(text, " (IN), TLS alert, close notify")) {
    // The trace of each TLS record libcurl makes when verbose: "TLSv1.3 (IN), TLS alert, close
    // notify (256):".
    out.event = LibcurlEvent::CloseNotify;
  }
  return out;
}

}  // namespace tollcaller::http
