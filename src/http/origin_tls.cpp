/*
 * Records a close_notify read on the origin's TLS connection into the thread's current
 * TransferState. watchCloseNotify installs the callback on each new context, originTlsObject gives
 * the TLS object stored as originTls, and CloseNotifyScope makes a state the one the callback sees
 * while its transfer runs.
 */
#include "http/origin_tls.h"

#if TOLLCALLER_HAVE_OPENSSL
#include <openssl/ssl.h>
#endif

#include "http/tls_backend.h"
#include "http/transfer_state.h"

namespace tollcaller::http {
namespace {

// OpenSSL's info callback carries no argument of ours, and a connection (with its context)
// outlives the transfer that opened it when libcurl reuses it.
thread_local TransferState* watched = nullptr;

#if TOLLCALLER_HAVE_OPENSSL
void onTlsInfo(const SSL* ssl, int where, int value) {
  // Only alerts read from the peer count; ones this side sends carry SSL_CB_WRITE instead.
  if ((where & SSL_CB_ALERT) == 0 || (where & SSL_CB_READ) == 0) return;
  // OpenSSL puts the alert level in the high byte and its description in the low one.
  if ((value & 0xff) != SSL_AD_CLOSE_NOTIFY) return;
  // Matching originTls leaves out a proxy's TLS connection and any connection not serving the
  // watched transfer.
  if (watched != nullptr && watched->originTls != nullptr && watched->originTls == ssl) {
    watched->closeNotify = true;
  }
}
#endif

}  // namespace

void watchCloseNotify(void* sslContext) noexcept {
#if TOLLCALLER_HAVE_OPENSSL
  if (curlUsesOpenSsl() && sslContext != nullptr) {
    SSL_CTX_set_info_callback(static_cast<SSL_CTX*>(sslContext), onTlsInfo);
  }
#else
  (void)sslContext;
#endif
}

const void* originTlsObject(CURL* curl) noexcept {
#if TOLLCALLER_HAVE_OPENSSL
  if (!curlUsesOpenSsl()) return nullptr;
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL) {
    return nullptr;
  }
  return info->internals;
#else
  (void)curl;
  return nullptr;
#endif
}

CloseNotifyScope::CloseNotifyScope(TransferState& state) noexcept : outer_(watched) {
  // Saving the previous pointer lets scopes nest; the destructor restores it.
  watched = &state;
}

CloseNotifyScope::~CloseNotifyScope() { watched = outer_; }

}  // namespace tollcaller::http
