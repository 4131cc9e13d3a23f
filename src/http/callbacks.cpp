#include "http/callbacks.h"

#include <cstring>
#include <string_view>
#include <utility>

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/ssl.h>
#endif

#include "base/phase_marks.h"
#include "http/failure_cause.h"
#include "http/header_rules.h"
#include "http/libcurl_texts.h"
#include "http/redirect_policy.h"
#include "http/tls_backend.h"
#include "http/tls_trust.h"
#include "http/transfer_state.h"
#include "http/user_agent.h"
#include "text/ascii.h"

namespace tollcaller::http {
namespace {

TransferState& stateOf(void* p) { return *static_cast<TransferState*>(p); }

void startHead(TransferState& st, long status) {
  st.status = status;
  st.location.clear();
  st.contentEncoding.clear();
  st.hasLocation = st.hasContentEncoding = false;
  st.contentLength = -1;
  st.contentLengthText.clear();
  st.chunked = false;
}

// Every Content-Length field, and every element of a list in one, must name the same length:
// framing a body by one of several lengths would hand over a body cut to (or padded from) the
// wrong one. Returns false for a conflict.
bool takeContentLength(TransferState& st, std::string_view value) {
  size_t start = 0;
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    const std::string_view item = text::trim(value.substr(start, comma - start), text::asciiBlanks);
    if (st.contentLengthText.empty()) {
      st.contentLengthText.assign(item);
      st.contentLength = text::parseDecimal(item, 18);
    } else if (item != st.contentLengthText) {
      return false;
    }
    start = comma + 1;
  }
  return true;
}

// A final head has ended: settle where the body goes.
void endHead(TransferState& st) {
  st.headComplete = true;
  st.followsRedirect = isFollowedRedirect(st.status, st.location);
  if (st.followsRedirect) {
    st.mode = BodyMode::Discard;
  } else if (st.hasContentEncoding && text::equalsIgnoringAsciiCase(st.contentEncoding, "gzip")) {
    st.mode = BodyMode::Gunzip;
    st.gzip = std::make_unique<GzipDecoder>();
  } else {
    st.mode = BodyMode::Keep;
    // One allocation of the announced size; a refused or absurd size just means growing later.
    if (st.contentLength > 0) {
      const auto expected = static_cast<size_t>(st.contentLength);
      if (st.body->reserve(expected) && st.observer != nullptr && st.body->size() == 0) {
        st.observer->begin(st.body->data(), expected, st.body->capacity());
        st.observing = true;
      }
    }
  }
}

}  // namespace

namespace {

size_t readHeaderLine(char* data, size_t size, size_t count, TransferState& st) {
  const size_t len = size * count;
  const std::string_view line(data, len);
  const bool blank = line == "\r\n" || line == "\n";
  st.headBytes += len;
  const bool statusLine = !st.headComplete && line.substr(0, 5) == "HTTP/";
  if (!blank && !statusLine) ++st.headFields;
  if (MaybeError over = headOverLimit(st.headBytes, st.headFields, st.headComplete)) {
    // Trailers after the body count too, since libcurl keeps every field it hands over until
    // the transfer ends; those of a redirect's body do not fail the exchange.
    if (!st.headComplete) {
      st.headError = std::move(over);
    } else if (!st.followsRedirect) {
      st.bodyError = std::move(over);
    }
    return 0;
  }
  if (st.headComplete) return len;
  if (const long status = parseStatusLine(line, st.http2); status != statusLineAbsent) {
    if (status == statusLineInvalid) {
      st.headError = Error(invalidStatusLineCause);
      return 0;
    }
    if (status < 100) {
      const char digits[] = {static_cast<char>('0' + status / 10),
                             static_cast<char>('0' + status % 10), '\0'};
      st.headError = Error(std::string("malformed HTTP response: invalid status code 0") + digits);
      return 0;
    }
    startHead(st, status);
    return len;
  }
  if (blank) {
    // An informational head (1xx) is followed by the real one.
    if (st.status >= 200) endHead(st);
    return len;
  }
  const HeaderLine field = splitHeaderLine(line);
  if (field.name.empty()) return len;
  if (!st.hasLocation && text::equalsIgnoringAsciiCase(field.name, "Location")) {
    st.location.assign(field.value);
    st.hasLocation = true;
  } else if (!st.hasContentEncoding &&
             text::equalsIgnoringAsciiCase(field.name, "Content-Encoding")) {
    st.contentEncoding.assign(field.value);
    st.hasContentEncoding = true;
  } else if (text::equalsIgnoringAsciiCase(field.name, "Content-Length")) {
    if (!takeContentLength(st, field.value)) {
      st.headError = Error("malformed HTTP response: conflicting Content-Length fields");
      return 0;
    }
  } else if (text::equalsIgnoringAsciiCase(field.name, "Transfer-Encoding")) {
    st.chunked = text::toLowerAscii(field.value).find("chunked") != std::string::npos;
  }
  return len;
}

size_t takeBodyData(char* data, size_t size, size_t count, TransferState& st) {
  if (st.received == 0) phase::mark("first byte");
  const size_t len = size * count;
  st.received += len;
  switch (st.mode) {
    case BodyMode::Discard:
      return len;
    case BodyMode::Gunzip:
      if (MaybeError err = st.gzip->feed(data, len, *st.body)) {
        st.bodyError = std::move(err);
        return 0;
      }
      return len;
    case BodyMode::Pending:
    case BodyMode::Keep:
      if (st.observing && len > st.body->capacity() - st.body->size()) {
        // More than announced: the body is about to move, and the observer must let go first.
        st.observer->end(st.body->size(), false);
        st.observing = false;
      }
      if (!st.body->append(data, len)) {
        st.bodyError = Error("body does not fit in memory: allocation of " +
                             std::to_string(st.body->size() + len) + " bytes refused");
        return 0;
      }
      if (st.observing) st.observer->arrived(st.body->size());
      return len;
  }
  return 0;
}

}  // namespace

size_t onHeaderLine(char* data, size_t size, size_t count, void* state) {
  TransferState& st = stateOf(state);
  try {
    return readHeaderLine(data, size, count, st);
  } catch (...) {
    st.outOfMemory = true;
    return 0;
  }
}

size_t onBodyData(char* data, size_t size, size_t count, void* state) {
  TransferState& st = stateOf(state);
  try {
    return takeBodyData(data, size, count, st);
  } catch (...) {
    st.outOfMemory = true;
    return 0;
  }
}

int onBeforeRequest(void* state, char*, char*, int, int) {
  TransferState& st = stateOf(state);
  // Every send of the request passes here, libcurl's own resends included: one that is not due
  // never goes out, and the transfer ends instead of reading a second answer.
  if (st.attempts != nullptr && !admitSend(*st.attempts, st.lastRefusal(), st.responseStarted())) {
    st.resendStopped = true;
    return CURL_PREREQFUNC_ABORT;
  }
  st.refusal = Refusal::None;
  st.handshakeStarted.reset();
  st.http2 = st.https && connectionSpeaksHttp2(st.curl);
  st.streamId = 0;
  st.goawayReceived = false;
  st.goawayError = st.goawayLastStream = 0;
  st.connectionKept = false;
  st.framesTraced = st.streamEnded = st.streamReset = false;
  // libcurl stops reading an HTTP/2 stream once the announced length has arrived, so trailers
  // and the stream's end would go unread; read every stream to its end instead, and compare the
  // length when it is over (nghttp2 holds the stream to the length as well).
  curl_easy_setopt(st.curl, CURLOPT_IGNORE_CONTENT_LENGTH, st.http2 ? 1L : 0L);
  if (st.userAgent != nullptr) {
    std::memcpy(st.userAgent, st.http2 ? userAgentHttp2 : userAgentHttp11,
                sizeof(userAgentHttp11) - 1);
  }
  return CURL_PREREQFUNC_OK;
}

int onDebugText(CURL*, curl_infotype type, char* data, size_t size, void* state) {
  if (type != CURLINFO_TEXT || state == nullptr) return 0;
  TransferState& st = stateOf(state);
  const LibcurlText text = readLibcurlText(std::string_view(data, size));
  switch (text.event) {
    case LibcurlEvent::StreamOpened:
      st.streamId = text.stream;
      break;
    case LibcurlEvent::Goaway:
      st.goawayReceived = true;
      st.goawayError = text.error;
      st.goawayLastStream = text.lastStream;
      break;
    case LibcurlEvent::RefusedStream:
      st.refusal = Refusal::RefusedStream;
      break;
    case LibcurlEvent::Http11Required:
      if (!st.responseStarted()) st.refusal = Refusal::Http11Required;
      break;
    case LibcurlEvent::ConnectionKept:
      st.connectionKept = true;
      break;
    case LibcurlEvent::FrameIn:
      st.framesTraced = true;
      if (text.stream == st.streamId && text.stream > 0 && !st.streamEnded) {
        st.streamEnded = text.endStream;
        st.streamReset = st.streamReset || text.reset;
        // REFUSED_STREAM, which libcurl names in no text of its own on a reused connection.
        if (text.reset && text.error == 7 && !st.responseStarted()) {
          st.refusal = Refusal::RefusedStream;
        }
      }
      break;
    case LibcurlEvent::BodyUntilClose:
      st.bodyUntilClose = true;
      break;
    case LibcurlEvent::CloseNotify:
      st.closeNotify = true;
      break;
    case LibcurlEvent::Other:
      break;
  }
  return 0;
}

CURLcode onTlsSetup(CURL*, void* sslContext, void* state) {
#if TOLLCALLER_HAVE_OPENSSL
  // libcurl hooks a key logger into every context when SSLKEYLOGFILE is set; the session
  // secrets would let anyone holding a capture read the bearer key. Only a context of the
  // OpenSSL we were built against can be handed to its functions.
  if (curlUsesOpenSsl() && sslContext != nullptr) {
    SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(sslContext), nullptr);
  }
#else
  (void)sslContext;
#endif
  // Reading the trust store is no part of the handshake: its limit starts once trust is in place.
  if (MaybeError err = attachTrust(sslContext, stateOf(state).trust)) {
    stateOf(state).headError = std::move(*err);
    return CURLE_SSL_CACERT_BADFILE;
  }
  stateOf(state).handshakeStarted = std::chrono::steady_clock::now();
  if (stateOf(state).trust != nullptr) {
    stateOf(state).trustLoadingAtStart = stateOf(state).trust->loadingTime();
  }
  return CURLE_OK;
}

int onProgress(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  TransferState& st = stateOf(state);
  // libcurl reports no connect time until the whole connection is up, so the handshake is
  // timed from its own start (onTlsSetup) to the connection being ready (onBeforeRequest).
  if (!st.handshakeStarted) return 0;
  const auto trustLoading = st.trust != nullptr ? st.trust->loadingTime() - st.trustLoadingAtStart
                                                : std::chrono::steady_clock::duration{};
  if (std::chrono::steady_clock::now() - *st.handshakeStarted - trustLoading >
      tlsHandshakeTimeout) {
    st.handshakeTimedOut = true;
    return 1;
  }
  return 0;
}

}  // namespace tollcaller::http
