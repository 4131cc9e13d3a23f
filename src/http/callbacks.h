// One function per libcurl callback, each working on the TransferState passed as its user data,
// and each in a file of its own (callback_<name>.cpp).
#pragma once

#include <cstddef>

#include <curl/curl.h>

namespace tollcaller::http {

// CURLOPT_HEADERFUNCTION: reads the status line and the fields of each response head; when a
// final head ends, decides whether the response is a redirect to follow and where its body goes.
size_t onHeaderLine(char* data, size_t size, size_t count, void* state);

// CURLOPT_WRITEFUNCTION: appends (or inflates, or drops) a piece of the body.
size_t onBodyData(char* data, size_t size, size_t count, void* state);

// CURLOPT_PREREQFUNCTION: the connection is ready and the request not yet sent (libcurl's own
// resends pass here too); stops a send the count does not allow (attempt_count.h) and picks the
// user agent text for the protocol the connection speaks.
int onBeforeRequest(void* state, char* primaryIp, char* localIp, int primaryPort, int localPort);

// CURLOPT_SSL_CTX_FUNCTION: a new TLS connection is about to start its handshake (its TCP
// connection is up); switches off any TLS key log on the context, has OpenSSL report the peer's
// close_notify (origin_tls.h) and starts the handshake clock.
CURLcode onTlsSetup(CURL* curl, void* sslContext, void* state);

// CURLOPT_DEBUGFUNCTION: reads libcurl's informational texts (libcurl_texts.h) for the state of
// an HTTP/2 stream and its connection, and refusals.
int onDebugText(CURL* curl, curl_infotype type, char* data, size_t size, void* state);

// CURLOPT_XFERINFOFUNCTION: enforces the TLS handshake limit of a new connection.
int onProgress(void* state, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
               curl_off_t ulnow);

}  // namespace tollcaller::http
