// What one transfer on the easy handle learns as libcurl calls back: the response head, where
// the body goes, and why a callback stopped the transfer.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <curl/curl.h>

#include "base/body_observer.h"
#include "base/byte_buffer.h"
#include "base/error.h"
#include "http/attempt_count.h"
#include "http/gzip_decoder.h"
#include "http/tls_trust.h"
#include "http/tls_verify_text.h"

namespace tollcaller::http {

// The bounds on a response's heads (every head of it, 1xx ones included) and its trailers,
// counted line by line as they arrive: below each libcurl's own (300 KiB, 5000 fields from 8.x
// on, and what its HTTP/2 layer buffers), so that the client's are the ones that hold whatever
// the version. A single line above 100 KiB is refused by libcurl itself, in every version.
inline constexpr size_t maxResponseHeaderBytes = size_t{64} << 10;
inline constexpr size_t maxResponseHeaderFields = 1000;
// libcurl keeps a trailer line of a chunked body in a buffer of its own, and refuses a longer
// one before the client sees it.
inline constexpr size_t maxTrailerLineBytes = size_t{4} << 10;
// The TLS handshake of a new connection must finish within this time.
inline constexpr std::chrono::seconds tlsHandshakeTimeout{10};
// How long past the deadline (or past the body's end, when that came later) an observer may
// take to let go of the body before the run fails instead of waiting on.
inline constexpr std::chrono::seconds observerGrace{5};

enum class BodyMode {
  Pending,  // the final response head has not arrived yet
  Discard,  // a redirect that will be followed: its body is thrown away
  Keep,     // the body as received
  Gunzip,   // the body decoded from gzip while it is read
};

// Why a callback stopped the transfer. Where more than one did (libcurl may go on to another
// address, or send again), the kind listed first is the one the user reads.
struct Failure {
  enum class Kind {
    ResendStopped,     // a send was stopped because none more was due
    Body,              // the body or its trailers were refused
    OutOfMemory,       // memory ran out inside a callback; no exception may unwind through libcurl
    Head,              // the response head, or the trust for a TLS connection, was refused
    HandshakeTimeout,  // the TLS handshake of a new connection outlasted tlsHandshakeTimeout
  };
  Kind kind;
  base::MaybeError reason;  // Head and Body: what the user reads
};

struct TransferState {
  CURL* curl = nullptr;
  base::ByteBuffer* body = nullptr;
  char* userAgent = nullptr;  // the text inside the prepared header list, switched in place
  bool https = false;
  // The far ends of TLS connections, for the causes of a failed verification.
  VerifiedPeers peers;
  const TrustStore* trust = nullptr;  // given to each new TLS connection's store

  long status = 0;
  bool headComplete = false;    // a non-1xx response head has ended
  size_t headBytes = 0;         // every head of the response, and its trailers
  size_t headFields = 0;        // their fields
  std::string location;         // first "Location" value
  std::string contentEncoding;  // first "Content-Encoding" value
  long long contentLength = -1;
  std::string contentLengthText;  // the first Content-Length value, to compare later ones with
  bool hasLocation = false;
  bool hasContentEncoding = false;
  bool followsRedirect = false;  // decided when the head ends
  bool chunked = false;          // the head's transfer coding is chunked (the only one taken)
  int codings = 0;               // transfer codings the head named (the client takes one)
  std::string peer;              // "<host> port <n>" of the connection, for the causes

  BodyMode mode = BodyMode::Pending;
  unsigned long long received = 0;  // body bytes as they came off the wire (before gunzip)
  std::unique_ptr<GzipDecoder> gzip;
  // Follows a kept body of announced length while it arrives (see BodyObserver); observing
  // from begin() until end() has been called.
  base::BodyObserver* observer = nullptr;
  bool observing = false;
  // The exchange's deadline as this transfer started.
  std::chrono::steady_clock::time_point deadline{};

  // Set by a callback that stops the transfer.
  std::optional<Failure> failure;
  // Set when a new connection starts its TLS handshake, cleared once the connection is ready.
  std::optional<std::chrono::steady_clock::time_point> handshakeStarted;
  // The trust's loading time when the handshake started: what it reads during verification is
  // no part of the handshake.
  std::chrono::steady_clock::duration trustLoadingAtStart{};

  // What libcurl tells of the HTTP/2 connection in its informational texts, since it hands over
  // no frame itself: it can take a connection torn down under a stream for the stream's end.
  // All of it is reset when a (new) request is about to go out.
  bool http2 = false;           // the connection negotiated "h2"
  long streamId = 0;            // the request's stream, 0 until sent
  bool goawayReceived = false;  // the server announced it is shutting the connection down
  long goawayError = 0;         // its error code
  long goawayLastStream = 0;    // the last stream it says it processed (or may still)
  bool connectionKept = false;  // the connection was still sound when the transfer ended
  // From libcurl's trace of the frames themselves: how the request's stream ended.
  bool framesTraced = false;
  bool streamEnded = false;  // END_STREAM arrived on it
  bool streamReset = false;  // RST_STREAM arrived on it first
  long resetError = -1;      // the error code of that RST_STREAM

  // An HTTP/1 body that only the connection's close ends, as the client reads the final head
  // (no length, not chunked), and whether the origin's TLS confirmed that close with
  // close_notify (origin_tls.h): libcurl takes a bare TCP close, or a cut tunnel, for the end
  // as well.
  bool bodyUntilClose = false;
  const void* originTls = nullptr;  // the origin's TLS object, once the connection is ready
  bool closeNotify = false;

  // The sends of this request so far, shared by every transfer of it; the refusal the server
  // gave the last one; and whether a send was stopped because none more was due.
  AttemptCount* attempts = nullptr;
  Refusal refusal = Refusal::None;

  // The state a callback was handed as its user data.
  static TransferState& of(void* userData) { return *static_cast<TransferState*>(userData); }

  void fail(Failure::Kind kind, base::MaybeError reason = std::nullopt) {
    if (!failure || kind <= failure->kind) failure = Failure{kind, std::move(reason)};
  }
  // Tells the observer the body's end and waits for it to let go (observerGrace past the
  // deadline at most); false when it did not, and the body is then held for good.
  bool endObserving(size_t size, bool complete);

  bool failed(Failure::Kind kind) const { return failure && failure->kind == kind; }
  // The reason a callback gave, when it stopped the transfer with one of this kind.
  const base::Error* failureReason(Failure::Kind kind) const {
    return failed(kind) && failure->reason ? &*failure->reason : nullptr;
  }

  // How long the TLS handshake under way may still take (zero or less: it is over its limit),
  // or none when no handshake is under way. What the trust store spends reading certificates
  // during it is no part of it.
  std::optional<std::chrono::steady_clock::duration> handshakeTimeLeft() const {
    if (!handshakeStarted) return std::nullopt;
    const auto trustLoading = trust != nullptr ? trust->loadingTime() - trustLoadingAtStart
                                               : std::chrono::steady_clock::duration{};
    return tlsHandshakeTimeout -
           (std::chrono::steady_clock::now() - *handshakeStarted - trustLoading);
  }

  // Some byte of an answer (a head line or body) has arrived for this request.
  bool responseStarted() const { return headBytes > 0 || received > 0; }
  // How the server refused the last send, if it did: a reset that said so, or a GOAWAY that
  // leaves the request's stream out of those it processed (0: none at all).
  // A GOAWAY is named first: nghttp2 closes the streams it leaves out as refused ones.
  Refusal lastRefusal() const {
    if (goawayReceived && (goawayLastStream == 0 || (streamId > 0 && goawayLastStream < streamId)))
      return Refusal::Goaway;
    return refusal;
  }
};

}  // namespace tollcaller::http
