#include "http/failure_cause.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "http/failure_texts.h"
#include "http/header_rules.h"
#include "http/libcurl_texts.h"
#include "http/tls_verify_text.h"

namespace tollcaller::http {
namespace {

Cause performing(base::Error reason) { return {Cause::Stage::Performing, std::move(reason)}; }
Cause performing(std::string reason) { return performing(base::Error(std::move(reason))); }
Cause reading(base::Error reason) { return {Cause::Stage::Reading, std::move(reason)}; }
Cause reading(std::string reason) { return reading(base::Error(std::move(reason))); }

long osErrno(const TransferState& t) {
  long n = 0;
  if (t.curl == nullptr || curl_easy_getinfo(t.curl, CURLINFO_OS_ERRNO, &n) != CURLE_OK) return 0;
  return n;
}

bool inBody(const TransferState& t) { return t.headComplete && !t.followsRedirect; }

// libcurl refuses a header line above its own bound (100 KiB) before the client sees it, with
// a code of its own. (Its out-of-memory code, a true shortage of memory inside libcurl while it
// reads a head, reads the same; it is far the rarer.)
bool headTooLargeCode(CURLcode code) {
  return code == CURLE_TOO_LARGE || code == CURLE_OUT_OF_MEMORY;
}

// A field of a head under way that libcurl refused before the client saw it (with its code for
// an answer that is not HTTP): one whose cause is the client's own, or null.
const char* refusedHeadField(const TransferState& t, std::string_view libcurlReason) {
  if (t.status == 0 || t.headComplete) return nullptr;
  if (namesContentLength(libcurlReason)) return invalidContentLength;
  return nullptr;
}

// What nghttp2 refused before the client saw it, where the client has a cause of its own for it
// (which versions refuse it differs): a final head's status below 100, which the client's own
// parse of a status line refuses too, and a header block in too many CONTINUATION frames, which
// tears the connection down under the stream.
std::optional<std::string> refusedByNghttp2(const TransferState& t,
                                            std::string_view libcurlReason) {
  if (tooManyContinuations(libcurlReason)) {
    return std::string(inBody(t) ? http2StreamCut : http2ContinuationFlood);
  }
  if (t.headComplete) return std::nullopt;
  const std::string_view value = refusedHttp2Status(libcurlReason);
  if (value.empty()) return std::nullopt;
  const long status = parseStatusLine("HTTP/2 " + std::string(value) + "\r\n", true);
  if (status >= 0 && status < 100) return invalidStatusCode(status);
  return std::nullopt;
}

// The reason for a transfer that ended with `code`. libcurl's own account (`libcurlReason`)
// is passed on only for events it words alike in every version, or that come from another
// library (a TLS verification failure).
std::string codeCause(CURLcode code, const std::string& libcurlReason, const TransferState& t,
                      std::chrono::milliseconds limit) {
  // libcurl refuses a trailer block that outgrows its buffer with its HTTP/2 code (and a head,
  // held to the client's bounds, never gets that far).
  if (t.http2 && http2CallbackFailed(libcurlReason)) {
    return inBody(t) ? http2StreamCut : headTooLarge(false);
  }
  if (t.http2) {
    if (std::optional<std::string> refused = refusedByNghttp2(t, libcurlReason)) return *refused;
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
      if (inBody(t)) return bodyCut(t.received, t.http2 ? -1 : t.contentLength);
      break;
    case CURLE_RECV_ERROR:
      if (osErrno(t) == ECONNRESET) return "connection reset by peer";
      // The system's error number may be left over from an earlier connection attempt, so it
      // tells nothing here; libcurl's account names the chunked coding (and another failure, a
      // TLS one say, does not).
      if (inBody(t) && t.chunked && !t.http2 && namesChunkedCoding(libcurlReason)) {
        return "malformed chunked encoding in the response body";
      }
      break;
    case CURLE_BAD_CONTENT_ENCODING:
      // The client asks for no content coding of libcurl's, so this is a transfer coding that
      // libcurl refused before the client saw its field.
      if (!t.headComplete && !t.http2) return unsupportedTransferCoding;
      break;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_TOO_LARGE:
      // libcurl's buffer for one trailer line of a chunked body (a true shortage of memory
      // inside libcurl reads the same; it is far the rarer).
      if (inBody(t) && t.chunked && !t.http2) return trailerLineTooLong();
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
      // Before any status line was taken, libcurl refuses a line that is not HTTP's.
      if (t.status == 0 && !t.http2) return invalidStatusLineCause;
      if (const char* refused = refusedHeadField(t, libcurlReason)) return refused;
      break;
    case CURLE_HTTP2:
      return inBody(t) ? http2StreamCut : http2Violation;
    case CURLE_HTTP2_STREAM:
      // A code the server chose (its own RST_STREAM first); for PROTOCOL_ERROR and for none
      // named, a violation of the protocol that nghttp2 may have detected itself.
      if (const char* name =
              t.streamReset ? http2ErrorName(t.resetError) : http2ErrorNamed(libcurlReason)) {
        return http2StreamClosed(name);
      }
      return inBody(t) ? http2StreamCut : http2Violation;
    default:
      break;
  }
  // A line that libcurl refuses is longer than the client's bound on the whole head.
  if (!t.headComplete && headTooLargeCode(code)) return headTooLarge(false);
  return libcurlReason;
}

// The cause for a request the server refused unprocessed, if it did.
std::optional<Cause> refusalCause(const TransferState& t) {
  switch (t.lastRefusal()) {
    case Refusal::Goaway:
      return performing(refusedWhileShuttingDown);
    case Refusal::RefusedStream:
      return performing(refusedStream);
    case Refusal::Http11Required:
      return performing(http11Required);
    case Refusal::None:
      break;
  }
  return std::nullopt;
}

// libcurl was about to send the request once more than the client allows: after a refusal
// that used up the one resend, or after a connection died that may have carried it through.
std::optional<Cause> resendCause(const TransferState& t) {
  if (t.headComplete) {
    if (t.followsRedirect) return std::nullopt;
    return reading(brokeOffAfterStart);
  }
  if (t.responseStarted()) return performing(brokeOffAfterStart);
  if (std::optional<Cause> refused = refusalCause(t)) return refused;
  return performing(diedAfterSending);
}

// The request's HTTP/2 stream was sent, and its connection was torn down under it without a
// GOAWAY: libcurl may take that for the stream's end.
bool streamTornDown(const TransferState& t) {
  return t.streamId > 0 && !t.goawayReceived && !t.connectionKept;
}

// Whether the server ended the stream itself. libcurl takes a connection it tore down under a
// stream (after a protocol error of the server) for the stream's end; a body counts as whole
// only when the connection stayed sound, or when the server's GOAWAY, whatever its code, named
// the stream among those it lets finish. Without libcurl's account of the stream (a build without
// its informational texts, or a version that words them otherwise) its own verdict stands.
bool http2StreamEnded(const TransferState& t) {
  // Where libcurl traces the frames, END_STREAM itself is the answer.
  if (t.framesTraced && t.streamId > 0) return t.streamEnded;
  if (t.streamId <= 0 || t.connectionKept) return true;
  // A GOAWAY of any code lets the streams it covers finish (a connection error is sent as one).
  return t.goawayReceived && t.goawayLastStream >= t.streamId;
}

// The final response's body broke off.
Cause bodyCause(const TransferState& t, CURLcode code, std::string reason) {
  // libcurl's own verdict on a close without close_notify, where it gives one.
  if (t.https && t.bodyUntilClose && !t.closeNotify && code == CURLE_RECV_ERROR) {
    return reading(tlsCut);
  }
  if (t.http2 && code == CURLE_HTTP2 && streamTornDown(t)) return reading(http2StreamCut);
  return reading(std::move(reason));
}

// No final head came.
Cause headCause(const TransferState& t, const TransferResult& done, std::string reason) {
  if (const base::Error* refused = t.failureReason(Failure::Kind::Head))
    return performing(*refused);
  if (t.failed(Failure::Kind::HandshakeTimeout)) return performing(handshakeTimeout());
  if (t.http2 && done.code != CURLE_OPERATION_TIMEDOUT) {
    if (http2CallbackFailed(done.reason)) return performing(headTooLarge(false));
    if (std::optional<Cause> refused = refusalCause(t)) return std::move(*refused);
    if (t.goawayReceived && t.goawayError == 0) return performing(shutDownAfterTakingOn);
    if (streamTornDown(t) && (done.code == CURLE_GOT_NOTHING || done.code == CURLE_HTTP2)) {
      return performing(http2Violation);
    }
  }
  if (std::optional<std::string> refused =
          verificationFailure(t.curl, done.code, done.reason, t.peers)) {
    return performing(*refused + trustHint);
  }
  if (done.code == CURLE_PEER_FAILED_VERIFICATION || done.code == CURLE_SSL_CACERT_BADFILE) {
    return performing(reason + trustHint);
  }
  return performing(std::move(reason));
}

}  // namespace

std::optional<Cause> describeFailure(const TransferState& t, const TransferResult& done,
                                     std::chrono::milliseconds limit) {
  if (done.code == CURLE_OK) {
    // libcurl takes a connection that ends inside the head for a complete answer without a body.
    if (!t.headComplete) return performing(headCut);
    return std::nullopt;
  }
  if (t.failed(Failure::Kind::ResendStopped)) return resendCause(t);
  std::string reason = codeCause(done.code, done.reason, t, limit);
  if (const base::Error* refused = t.failureReason(Failure::Kind::Body)) return reading(*refused);
  if (t.failed(Failure::Kind::OutOfMemory)) {
    if (inBody(t)) return reading("body does not fit in memory");
    return performing("out of memory while reading the response head");
  }
  // The stream ended before the connection failed: what came after cannot undo the body.
  const bool timedOut = done.code == CURLE_OPERATION_TIMEDOUT;
  if (t.headComplete && t.http2 && t.framesTraced && t.streamEnded && !timedOut) {
    return std::nullopt;
  }
  if (inBody(t)) return bodyCause(t, done.code, std::move(reason));
  if (!t.headComplete) return headCause(t, done, std::move(reason));
  return std::nullopt;  // a redirect to follow
}

base::MaybeError checkWholeBody(TransferState& t) {
  if (t.https && t.bodyUntilClose && !t.closeNotify) return base::Error(tlsCut);
  if (t.http2) {
    // libcurl was told to read the stream to its end rather than to the announced length; a
    // length that does not match is named first, whatever ended the stream.
    if (t.contentLength >= 0 && t.received != static_cast<unsigned long long>(t.contentLength)) {
      return base::Error(lengthMismatch(t.received, t.contentLength));
    }
    if (!http2StreamEnded(t)) return base::Error(t.streamReset ? http2StreamReset : http2StreamCut);
  }
  if (t.mode == BodyMode::Gunzip) return t.gzip->finish();
  return std::nullopt;
}

}  // namespace tollcaller::http
