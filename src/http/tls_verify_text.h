// Why a peer's certificate chain was refused, in the client's words: OpenSSL's verify result as
// libcurl records it, worded here the same whatever libcurl version words it (and whether it
// words it at all: on some of its paths only the TLS layer's empty error queue is left).
#pragma once

#include <optional>
#include <string>

#include <curl/curl.h>

namespace tollcaller::http {

// The cause for a transfer that ended with `code` before any answer because OpenSSL refused a
// certificate chain, or because the certificate does not name the host, or none. Through a
// proxy reached over TLS, the proxy's own certificate is the one refused when no tunnel opened.
// `libcurlReason` is libcurl's account, read only to tell a host name that the certificate does
// not name (libcurl's own check, after OpenSSL's) from other failures; `host` and `proxyHost`
// name the far ends.
struct VerifiedPeers {
  bool viaHttpsProxy = false;
  std::string host;       // the URL's host
  std::string proxyHost;  // the proxy's, when there is one
};
std::optional<std::string> verificationFailure(CURL* curl, CURLcode code,
                                               const std::string& libcurlReason,
                                               const VerifiedPeers& peers);

// Called from the TLS setup hook with libcurl's SSL_CTX: notes OpenSSL's reason whenever its
// verification of a chain ends in a refusal, whatever libcurl then records or words (on some of
// its paths, through a proxy, nothing). The verdict is left as it was: the callback in place
// before, if any, still decides.
void watchVerification(void* sslContext) noexcept;
// Forgets what was noted, before a transfer.
void forgetVerification() noexcept;

// "SSL certificate problem: <OpenSSL's reason>", or, for the proxy's chain, "SSL certificate
// problem with the HTTPS proxy: <reason>".
std::string verificationCause(const std::string& reason, bool proxy);
// The reason for a certificate that names no subject matching `host`.
std::string nameMismatch(const std::string& host);

}  // namespace tollcaller::http
