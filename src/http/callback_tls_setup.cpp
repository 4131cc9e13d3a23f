// The TLS hook: a new TLS connection is about to start its handshake, its TCP connection up.
#include <chrono>
#include <utility>

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/ssl.h>
#endif

#include "http/callbacks.h"
#include "http/origin_tls.h"
#include "http/tls_backend.h"
#include "http/tls_trust.h"
#include "http/tls_verify_text.h"
#include "http/transfer_state.h"

namespace tollcaller::http {

CURLcode onTlsSetup(CURL*, void* sslContext, void* state) {
#if TOLLCALLER_HAVE_OPENSSL
  // libcurl hooks a key logger into every context when SSLKEYLOGFILE is set; the session
  // secrets would let anyone holding a capture read the bearer key. Only a context of the
  // OpenSSL we were built against can be handed to its functions.
  if (curlUsesOpenSsl() && sslContext != nullptr) {
    SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(sslContext), nullptr);
  }
#endif
  watchCloseNotify(sslContext);
  // Reading the trust store is no part of the handshake: its limit starts once trust is in place.
  TransferState& st = TransferState::of(state);
  if (base::MaybeError err = attachTrust(sslContext, st.trust)) {
    st.fail(Failure::Kind::Head, std::move(err));
    return CURLE_SSL_CACERT_BADFILE;
  }
  watchVerification(sslContext);
  st.handshakeStarted = std::chrono::steady_clock::now();
  if (st.trust != nullptr) st.trustLoadingAtStart = st.trust->loadingTime();
  return CURLE_OK;
}

}  // namespace tollcaller::http
