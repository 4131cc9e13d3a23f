#include "http/failure_cause.h"

#include <cerrno>

#include "url/ip_address.h"
#include "url/url.h"

namespace tollcaller::http {
namespace {

// "30 s", "0.4 s".
std::string seconds(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  std::string out = std::to_string(ms / 1000);
  if (const long long rest = ms % 1000; rest != 0) {
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  return out + " s";
}

long osErrno(const TransferState& t) {
  long n = 0;
  if (t.curl == nullptr || curl_easy_getinfo(t.curl, CURLINFO_OS_ERRNO, &n) != CURLE_OK) return 0;
  return n;
}

// The connect() failures a user meets, in words that do not depend on the C library.
const char* connectError(long n) {
  switch (n) {
    case ECONNREFUSED:
      return "connection refused";
    case ETIMEDOUT:
      return "connection timed out";
    case EHOSTUNREACH:
      return "no route to host";
    case ENETUNREACH:
      return "network is unreachable";
    case EADDRNOTAVAIL:
      return "address not available";
    default:
      return nullptr;
  }
}

bool inBody(const TransferState& t) { return t.headComplete && !t.followsRedirect; }

// libcurl refuses a header line above its own bound (100 KiB) before the client sees it, with
// its out-of-memory code in 7.x and with a code of its own from 8.6 on. (A true shortage of
// memory inside libcurl while it reads a head reads the same; it is far the rarer.)
bool headTooLargeCode(CURLcode code) {
#if LIBCURL_VERSION_NUM >= 0x080600
  if (code == CURLE_TOO_LARGE) return true;
#endif
  return code == CURLE_OUT_OF_MEMORY;
}

std::string bodyCut(const TransferState& t) {
  if (!t.http2 && t.contentLength >= 0 &&
      t.received < static_cast<unsigned long long>(t.contentLength)) {
    return "transfer closed with " +
           std::to_string(static_cast<unsigned long long>(t.contentLength) - t.received) +
           " bytes remaining to read";
  }
  return "transfer closed with outstanding read data remaining";
}

// The stream was closed with an error: the code of RFC 9113 that the server chose, named in
// libcurl's account (which every version words otherwise), or, for PROTOCOL_ERROR and for none
// that it names, a violation of the protocol that nghttp2 may have detected itself.
std::string streamClosed(const std::string& libcurlReason, bool inBody) {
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
    if (libcurlReason.find(name) != std::string::npos) {
      return std::string("server closed the HTTP/2 stream with error ") + name;
    }
  }
  return inBody ? http2StreamCut : http2Violation;
}

}  // namespace

std::string timeoutBeforeHead(std::chrono::milliseconds limit) {
  return "deadline exceeded (client time limit of " + seconds(limit) +
         " exceeded while awaiting headers)";
}

std::string timeoutInBody(std::chrono::milliseconds limit) {
  return "deadline exceeded (client time limit of " + seconds(limit) +
         " or cancellation interrupted reading the body)";
}

std::string handshakeTimeout() {
  return "TLS handshake timeout (client limit of " +
         seconds(std::chrono::duration_cast<std::chrono::milliseconds>(tlsHandshakeTimeout)) +
         " exceeded)";
}

std::string headTooLarge(bool trailers) {
  return std::string(trailers ? "server response head and trailers" : "server response headers") +
         " exceeded " + std::to_string(maxResponseHeaderBytes) + " bytes";
}

MaybeError headOverLimit(size_t bytes, size_t fields, bool trailers) {
  if (bytes > maxResponseHeaderBytes) return Error(headTooLarge(trailers));
  if (fields > maxResponseHeaderFields) {
    return Error(
        std::string(trailers ? "server response head and trailers" : "server response headers") +
        " exceeded " + std::to_string(maxResponseHeaderFields) + " fields");
  }
  return std::nullopt;
}

bool http2CallbackFailed(const std::string& libcurlReason) {
  // libcurl 7.88's words. libcurl 8 reports the failure of any of its callbacks so, a server's
  // protocol violation among them.
  return libcurlReason.find("nghttp2_session_mem_recv() returned -902") != std::string::npos;
}

std::string connectionPeer(const OutgoingRequest& request) {
  const std::string& via = request.proxy.empty() ? request.target : request.proxy;
  Result<url::Url> u = url::parse(via);
  if (!u.ok()) return {};
  std::string port = u.value.port();
  if (port.empty()) port = u.value.scheme == "https" ? "443" : "80";
  return (request.proxy.empty() ? "" : "proxy ") + u.value.hostname() + " port " + port;
}

std::string failureCause(CURLcode code, const std::string& libcurlReason,
                         const TransferState& transfer, std::chrono::milliseconds limit) {
  const TransferState& t = transfer;
  // libcurl 7.88 tears the connection down when a header block outgrows its buffer; libcurl 8
  // refuses such a trailer block with its HTTP/2 code (and a head, held to the client's bounds,
  // never gets that far).
  if (t.http2 && http2CallbackFailed(libcurlReason)) {
    return inBody(t) ? http2StreamCut : headTooLarge(false);
  }
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return inBody(t) ? timeoutInBody(limit) : timeoutBeforeHead(limit);
    case CURLE_COULDNT_CONNECT:
      if (const char* why = connectError(osErrno(t)); why != nullptr && !t.peer.empty()) {
        return "could not connect to " + t.peer + ": " + why;
      }
      break;
    case CURLE_GOT_NOTHING:
      if (!t.http2) return "Empty reply from server";
      break;
    case CURLE_PARTIAL_FILE:
      if (inBody(t)) return bodyCut(t);
      break;
    case CURLE_RECV_ERROR:
      if (osErrno(t) == ECONNRESET) return "connection reset by peer";
      // Every version names the chunked coding in its account of it (and another failure,
      // a TLS one say, does not); the system's error number may be left over from an earlier
      // connection attempt, so it tells nothing here.
      if (inBody(t) && t.chunked && !t.http2 && libcurlReason.find("chunk") != std::string::npos) {
        return "malformed chunked encoding in the response body";
      }
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
      // Before any status line was taken, libcurl refuses a line that is not HTTP's.
      if (t.status == 0 && !t.http2) return invalidStatusLineCause;
      break;
    case CURLE_HTTP2:
      return inBody(t) ? http2StreamCut : http2Violation;
    case CURLE_HTTP2_STREAM:
      return streamClosed(libcurlReason, inBody(t));
    default:
      break;
  }
  // A line that libcurl refuses is longer than the client's bound on the whole head.
  if (!t.headComplete && headTooLargeCode(code)) return headTooLarge(false);
  return libcurlReason;
}

}  // namespace tollcaller::http
