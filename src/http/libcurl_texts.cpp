#include "http/libcurl_texts.h"

namespace tollcaller::http {
namespace {

// The decimal number right after `key` in text, or -1.
long numberAfter(std::string_view text, std::string_view key) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return -1;
  long n = -1;
  for (size_t i = at + key.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (n > 1000000000L) return -1;
    n = (n < 0 ? 0 : n * 10) + (text[i] - '0');
  }
  return n;
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

LibcurlText readLibcurlText(std::string_view text) {
  LibcurlText out;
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
