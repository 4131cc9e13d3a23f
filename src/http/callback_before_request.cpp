// The callback before each send: the connection is ready and the request not yet sent
// (libcurl's own resends pass here too).
#include <cstring>

#include "http/attempt_count.h"
#include "http/callbacks.h"
#include "http/origin_tls.h"
#include "http/request_options.h"
#include "http/tls_backend.h"
#include "http/transfer_state.h"
#include "http/user_agent.h"

namespace tollcaller::http {

int onBeforeRequest(void* state, char*, char*, int, int) {
  TransferState& st = TransferState::of(state);
  // Every send of the request passes here, libcurl's own resends included: one that is not due
  // never goes out, and the transfer ends instead of reading a second answer.
  if (st.attempts != nullptr && !admitSend(*st.attempts, st.lastRefusal(), st.responseStarted())) {
    st.fail(Failure::Kind::ResendStopped);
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
  st.resetError = -1;
  st.originTls = st.https ? originTlsObject(st.curl) : nullptr;
  st.closeNotify = false;
  // libcurl stops reading an HTTP/2 stream once the announced length has arrived, so trailers
  // and the stream's end would go unread; read every stream to its end instead, and compare the
  // length when it is over (nghttp2 holds the stream to the length as well).
  readStreamsToTheirEnd(st.curl, st.http2);
  if (st.userAgent != nullptr) {
    std::memcpy(st.userAgent, st.http2 ? userAgentHttp2 : userAgentHttp11,
                sizeof(userAgentHttp11) - 1);
  }
  return CURL_PREREQFUNC_OK;
}

}  // namespace tollcaller::http
