#include "http/libcurl_texts.h"

#include <curl/curl.h>

#include "text/ascii.h"

namespace tollcaller::http {
namespace {

// Reads a text left to right against one form; once a part does not match, every later read
// fails too.
class Form {
 public:
  explicit Form(std::string_view text) : rest_(text) {}

  Form& lit(std::string_view part) {
    if (ok_ && rest_.substr(0, part.size()) == part) {
      rest_.remove_prefix(part.size());
    } else {
      ok_ = false;
    }
    return *this;
  }
  // A run of decimal digits; its value, or -1 for one longer than libcurl writes (ten digits).
  long number() {
    const std::string_view digits = text::leadingDigits(rest_);
    if (!ok_ || digits.empty()) {
      ok_ = false;
      return -1;
    }
    rest_.remove_prefix(digits.size());
    return static_cast<long>(text::parseDecimal(digits, 10));
  }
  // A run of visible ASCII (a URL or a host name as libcurl prints them): no blank, no control
  // byte, nothing beyond ASCII.
  std::string_view token() {
    size_t n = 0;
    while (n < rest_.size() && rest_[n] > ' ' && rest_[n] < 0x7f) ++n;
    if (!ok_ || n == 0) ok_ = false;
    const std::string_view run = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return run;
  }
  // A run of upper-case letters and underscores: a frame type or an error code's name.
  std::string_view name() {
    size_t n = 0;
    while (n < rest_.size() && ((rest_[n] >= 'A' && rest_[n] <= 'Z') || rest_[n] == '_')) ++n;
    if (!ok_ || n == 0) ok_ = false;
    const std::string_view run = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return run;
  }
  bool ok() const { return ok_; }
  bool done() const { return ok_ && rest_.empty(); }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

// A text without the one line feed libcurl ends it with.
std::string_view line(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// "[HTTP/2] [<stream>] <- FRAME[<TYPE>, <numbers>]": the frames whose parts the client reads
// are matched whole; any other received frame (GOAWAY's holds the server's debug data) counts
// only as a frame of its stream.
bool readFrame(std::string_view text, LibcurlText& result) {
  LibcurlText out;
  Form f(text);
  f.lit("[HTTP/2] [");
  const long stream = f.number();
  const std::string_view type = f.lit("] <- FRAME[").name();
  if (!f.ok() || stream < 0) return false;
  if (type == "DATA") {
    f.lit(", len=").number();
    out.endStream = f.lit(", eos=").number() == 1;
    f.lit(", padlen=").number();
    if (!f.lit("]").done()) return false;
  } else if (type == "HEADERS") {
    f.lit(", len=").number();
    f.lit(", hend=").number();
    out.endStream = f.lit(", eos=").number() == 1;
    if (!f.lit("]").done()) return false;
  } else if (type == "RST_STREAM") {
    f.lit(", len=").number();
    f.lit(", flags=").number();
    out.error = f.lit(", error=").number();
    if (!f.lit("]").done()) return false;
    out.reset = true;
  } else if (f.rest().empty() || (f.rest()[0] != ',' && f.rest()[0] != ']')) {
    return false;
  }
  out.event = LibcurlEvent::FrameIn;
  out.stream = stream;
  result = out;
  return true;
}

bool readOpened(std::string_view text, LibcurlText& out) {
  Form f(text);
  const long stream = f.lit("[HTTP/2] [").number();
  f.lit("] OPENED stream for ").token();
  if (!f.done() || stream < 0) return false;
  out.event = LibcurlEvent::StreamOpened;
  out.stream = stream;
  return true;
}

bool readGoaway(std::string_view text, LibcurlText& out) {
  Form f(text);
  const long error = f.lit("received GOAWAY, error=").number();
  const long lastStream = f.lit(", last_stream=").number();
  if (!f.done()) return false;
  out.event = LibcurlEvent::Goaway;
  out.error = error;
  out.lastStream = lastStream;
  return true;
}

bool readHttp11Required(std::string_view text) {
  Form f(text);
  f.lit("HTTP/2 stream ").number();
  return f.lit(" was not closed cleanly: HTTP_1_1_REQUIRED (err 13)").done();
}

bool readConnectionKept(std::string_view text) {
  Form f(text);
  f.lit("Connection #").number();
  f.lit(" to host ").token();
  return f.lit(" left intact").done();
}

constexpr const char* errorNames[] = {nullptr,  // NO_ERROR
                                      nullptr,  // PROTOCOL_ERROR
                                      "INTERNAL_ERROR",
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

// Only for choosing the wording of a failure that fails either way: never for a verdict.
bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

const char* knownName(std::string_view name) {
  for (const char* known : errorNames) {
    if (known != nullptr && name == known) return known;
  }
  return nullptr;
}

}  // namespace

bool traceHttp2Frames() { return curl_global_trace("http/2") == CURLE_OK; }

bool http2CallbackFailed(std::string_view libcurlReason) {
  return libcurlReason.rfind("nghttp2_session_mem_recv() returned -902", 0) == 0;
}

const char* http2ErrorName(long code) {
  if (code < 0 || code >= static_cast<long>(sizeof(errorNames) / sizeof(errorNames[0])))
    return nullptr;
  return errorNames[code];
}

const char* http2ErrorNamed(std::string_view libcurlReason) {
  // "HTTP/2 stream <id> was not closed cleanly: <NAME> (err <n>)", or "HTTP/2 stream <id>
  // reset by server (error 0x<n> <NAME>)".
  Form f(libcurlReason);
  f.lit("HTTP/2 stream ").number();
  if (!f.ok()) return nullptr;
  Form cleanly = f;
  const std::string_view name = cleanly.lit(" was not closed cleanly: ").name();
  cleanly.lit(" (err ").number();
  if (cleanly.lit(")").done()) return knownName(name);
  Form byServer = f;
  byServer.lit(" reset by server (error 0x");
  if (!byServer.ok()) return nullptr;
  const std::string_view after = byServer.rest();
  const size_t blank = after.find(' ');
  if (blank == std::string_view::npos ||
      after.substr(0, blank).find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return nullptr;
  }
  Form named(after.substr(blank + 1));
  const std::string_view code = named.name();
  return named.lit(")").done() ? knownName(code) : nullptr;
}

bool namesChunkedCoding(std::string_view libcurlReason) {
  return libcurlReason.find("chunk") != std::string_view::npos;
}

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
  const std::string_view l = line(text);
  if (readFrame(l, out) || readOpened(l, out) || readGoaway(l, out)) return out;
  if (l == "REFUSED_STREAM, retrying a fresh connect") {
    out.event = LibcurlEvent::RefusedStream;
  } else if (readHttp11Required(l)) {
    out.event = LibcurlEvent::Http11Required;
  } else if (readConnectionKept(l)) {
    out.event = LibcurlEvent::ConnectionKept;
  }
  return out;
}

}  // namespace tollcaller::http
