// The progress callback, which libcurl calls often while it waits: the place to hold a new
// connection's TLS handshake to its limit.
#include <chrono>

#include "http/callbacks.h"
#include "http/transfer_state.h"

namespace tollcaller::http {

int onProgress(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  TransferState& st = TransferState::of(state);
  // libcurl reports no connect time until the whole connection is up, so the handshake is
  // timed from its own start (onTlsSetup) to the connection being ready (onBeforeRequest).
  if (!st.handshakeStarted) return 0;
  const auto trustLoading = st.trust != nullptr ? st.trust->loadingTime() - st.trustLoadingAtStart
                                                : std::chrono::steady_clock::duration{};
  if (std::chrono::steady_clock::now() - *st.handshakeStarted - trustLoading >
      tlsHandshakeTimeout) {
    st.fail(Failure::Kind::HandshakeTimeout);
    return 1;
  }
  return 0;
}

}  // namespace tollcaller::http
