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
  std::chrono::steady_clock::time_point started;

  long status = 0;
  bool headComplete = false;  // a non-1xx response head has ended
  size_t headBytes = 0;
  std::string location;         // first "Location" value
  std::string contentEncoding;  // first "Content-Encoding" value
  long long contentLength = -1;
  bool hasLocation = false;
  bool hasContentEncoding = false;
  bool followsRedirect = false;  // decided when the head ends

  BodyMode mode = BodyMode::Pending;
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
  bool handshakeTimedOut = false;
};

}  // namespace tollcaller::http
