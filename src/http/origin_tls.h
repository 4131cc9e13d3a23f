// Whether the origin's TLS connection ended with the peer's close_notify, as OpenSSL itself
// records it: the only proof that a body framed by the connection's close arrived whole, since
// libcurl takes a bare TCP close (or a cut tunnel) for the same end. Through an https:// proxy
// the proxy's TLS connection is a second one, whose close tells nothing of the origin's; the two
// are told apart by the TLS object libcurl names as the transfer's own (CURLINFO_TLS_SSL_PTR).
// Where libcurl does not run on the OpenSSL the client is built against, nothing is recorded.
#pragma once

#include <curl/curl.h>

namespace tollcaller::http {

struct TransferState;

// On a new TLS connection's context (CURLOPT_SSL_CTX_FUNCTION): report each close_notify read.
void watchCloseNotify(void* sslContext) noexcept;

// The TLS object of the transfer's connection to the origin, or null (no TLS, or no OpenSSL).
// Asked once the connection is ready for the request.
const void* originTlsObject(CURL* curl) noexcept;

// While a transfer is performed: the state whose originTls receives its close_notify
// (closeNotify). One transfer at a time runs on a thread, and libcurl calls OpenSSL from it.
class CloseNotifyScope {
 public:
  explicit CloseNotifyScope(TransferState& state) noexcept;
  ~CloseNotifyScope();
  CloseNotifyScope(const CloseNotifyScope&) = delete;
  CloseNotifyScope& operator=(const CloseNotifyScope&) = delete;

 private:
  TransferState* outer_;
};

}  // namespace tollcaller::http
