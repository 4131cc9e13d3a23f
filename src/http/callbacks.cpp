#include "http/callbacks.h"

#include <cstring>
#include <string_view>

#include "http/header_rules.h"
#include "http/redirect_policy.h"
#include "http/tls_bundle_lookup.h"
#include "http/transfer_state.h"
#include "http/user_agent.h"

namespace tollcaller::http {
namespace {

TransferState& stateOf(void* p) { return *static_cast<TransferState*>(p); }

long long parseContentLength(std::string_view v) {
  if (v.empty() || v.size() > 18) return -1;
  long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

void startHead(TransferState& st, long status) {
  st.status = status;
  st.location.clear();
  st.contentEncoding.clear();
  st.hasLocation = st.hasContentEncoding = false;
  st.contentLength = -1;
}

// A final head has ended: settle where the body goes.
void endHead(TransferState& st) {
  st.headComplete = true;
  st.followsRedirect = isFollowedRedirect(st.status, st.location);
  if (st.followsRedirect) {
    st.mode = BodyMode::Discard;
  } else if (st.hasContentEncoding && equalsIgnoringCase(st.contentEncoding, "gzip")) {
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
  if (st.headComplete) return len;  // trailers after the body: nothing we use
  st.headBytes += len;
  if (st.headBytes > maxResponseHeaderBytes) {
    st.headError = Error("server response headers exceeded " +
                         std::to_string(maxResponseHeaderBytes) + " bytes");
    return 0;
  }
  if (const long status = parseStatusLine(line); status >= 0) {
    startHead(st, status);
    return len;
  }
  if (line == "\r\n" || line == "\n") {
    // An informational head (1xx) is followed by the real one.
    if (st.status >= 200) endHead(st);
    return len;
  }
  const HeaderLine field = splitHeaderLine(line);
  if (field.name.empty()) return len;
  if (!st.hasLocation && equalsIgnoringCase(field.name, "Location")) {
    st.location.assign(field.value);
    st.hasLocation = true;
  } else if (!st.hasContentEncoding && equalsIgnoringCase(field.name, "Content-Encoding")) {
    st.contentEncoding.assign(field.value);
    st.hasContentEncoding = true;
  } else if (equalsIgnoringCase(field.name, "Content-Length")) {
    st.contentLength = parseContentLength(field.value);
  }
  return len;
}

size_t takeBodyData(char* data, size_t size, size_t count, TransferState& st) {
  const size_t len = size * count;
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
  st.handshakeStarted.reset();
  if (st.userAgent != nullptr) {
    const bool h2 = st.https && connectionSpeaksHttp2(st.curl);
    std::memcpy(st.userAgent, h2 ? userAgentHttp2 : userAgentHttp11, sizeof(userAgentHttp11) - 1);
  }
  return CURL_PREREQFUNC_OK;
}

CURLcode onTlsSetup(CURL*, void* sslContext, void* state) {
  stateOf(state).handshakeStarted = std::chrono::steady_clock::now();
  if (!attachTrust(sslContext, stateOf(state).trust)) {
    stateOf(state).headError = Error("error setting certificate file: " +
                                     stateOf(state).trust->lazyFile->path());
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

int onProgress(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  TransferState& st = stateOf(state);
  // libcurl reports no connect time until the whole connection is up, so the handshake is
  // timed from its own start (onTlsSetup) to the connection being ready (onBeforeRequest).
  if (!st.handshakeStarted) return 0;
  if (std::chrono::steady_clock::now() - *st.handshakeStarted > tlsHandshakeTimeout) {
    st.handshakeTimedOut = true;
    return 1;
  }
  return 0;
}

}  // namespace tollcaller::http
