// The progress callback, which libcurl calls often while it waits (some versions: only once the
// connection is up): one of the two places that hold a new connection's TLS handshake to its
// limit, the other being the loop that runs the transfer (transfer_loop.h).
#include "http/callbacks.h"
#include "http/transfer_state.h"

namespace tollcaller::http {

int onProgress(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  TransferState& st = TransferState::of(state);
  // libcurl reports no connect time until the whole connection is up, so the handshake is
  // timed from its own start (onTlsSetup) to the connection being ready (onBeforeRequest).
  if (const auto left = st.handshakeTimeLeft(); left && left->count() <= 0) {
    st.fail(Failure::Kind::HandshakeTimeout);
    return 1;
  }
  return 0;
}

}  // namespace tollcaller::http
