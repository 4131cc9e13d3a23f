// What one transfer on the easy handle learns as libcurl calls back: the response head, where
// the body goes, and why a callback stopped the transfer.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "base/body_observer.h"
#include "base/byte_buffer.h"
#include "base/error.h"
#include "http/gzip_decoder.h"
#include "http/tls_trust.h"

namespace tollcaller::http {

// Server header blocks larger than this end the exchange (libcurl 7.88 stops at 300 KB on its
// own; this bound holds whatever the version).
inline constexpr size_t maxResponseHeaderBytes = size_t{1} << 20;
// The TLS handshake of a new connection must finish within this time.
inline constexpr std::chrono::seconds tlsHandshakeTimeout{10};

enum class BodyMode {
  Pending,  // the final response head has not arrived yet
  Discard,  // a redirect that will be followed: its body is thrown away
  Keep,     // the body as received
  Gunzip,   // the body decoded from gzip while it is read
};

struct TransferState {
  CURL* curl = nullptr;
  ByteBuffer* body = nullptr;
  char* userAgent = nullptr;  // the text inside the prepared header list, switched in place
  bool https = false;
  const TrustStore* trust = nullptr;  // given to each new TLS connection's store

  long status = 0;
  bool headComplete = false;    // a non-1xx response head has ended
  size_t headBytes = 0;         // every head of the response, and its trailers
  std::string location;         // first "Location" value
  std::string contentEncoding;  // first "Content-Encoding" value
  long long contentLength = -1;
  std::string contentLengthText;  // the first Content-Length value, to compare later ones with
  bool hasLocation = false;
  bool hasContentEncoding = false;
  bool followsRedirect = false;  // decided when the head ends

  BodyMode mode = BodyMode::Pending;
  unsigned long long received = 0;  // body bytes as they came off the wire (before gunzip)
  std::unique_ptr<GzipDecoder> gzip;
  // Follows a kept body of announced length while it arrives (see BodyObserver); observing
  // from begin() until end() has been called.
  BodyObserver* observer = nullptr;
  bool observing = false;

  // Set by a callback that stops the transfer; the reason the user will read.
  std::optional<Error> headError;
  std::optional<Error> bodyError;
  // Memory ran out inside a callback; no exception may unwind through libcurl's frames.
  bool outOfMemory = false;
  // Set when a new connection starts its TLS handshake, cleared once the connection is ready.
  std::optional<std::chrono::steady_clock::time_point> handshakeStarted;
  // The trust's loading time when the handshake started: what it reads during verification is
  // no part of the handshake.
  std::chrono::steady_clock::duration trustLoadingAtStart{};
  bool handshakeTimedOut = false;

  // What libcurl tells of the HTTP/2 connection in its informational texts, since it hands over
  // no frame itself: it can take a connection torn down under a stream for the stream's end.
  // All of it is reset when a (new) request is about to go out.
  bool http2 = false;           // the connection negotiated "h2"
  long streamId = 0;            // the request's stream, 0 until sent
  bool goawayReceived = false;  // the server announced it is shutting the connection down
  long goawayError = 0;         // its error code
  long goawayLastStream = 0;    // the last stream it says it processed (or may still)
  bool connectionKept = false;  // the connection was still sound when the transfer ended
};

}  // namespace tollcaller::http
