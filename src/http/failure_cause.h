// The reason a failed transfer gives the user, worded here from libcurl's result code and what
// the callbacks saw, so that one event reads the same whatever libcurl version words it: the
// one place where libcurl's codes become causes.
#pragma once

#include <chrono>
#include <string>

#include <curl/curl.h>

#include "base/error.h"
#include "http/outgoing_request.h"
#include "http/transfer_state.h"

namespace tollcaller::http {

// The reason for a transfer that ended with `code`. libcurl's own account (`libcurlReason`)
// is passed on only for events it words alike in every version, or that come from another
// library (a TLS verification failure).
std::string failureCause(CURLcode code, const std::string& libcurlReason,
                         const TransferState& transfer, std::chrono::milliseconds limit);

// The exchange's time limit ran out before the final head had arrived, or while its body was
// read; `limit` is named in the text.
std::string timeoutBeforeHead(std::chrono::milliseconds limit);
std::string timeoutInBody(std::chrono::milliseconds limit);
// The TLS handshake of a new connection outlasted tlsHandshakeTimeout.
std::string handshakeTimeout();

// A status line the client does not take: not "HTTP/1.0" or "HTTP/1.1", a blank and exactly
// three digits, then a blank or the line's end.
inline constexpr char invalidStatusLineCause[] = "malformed HTTP response: invalid status line";

// The client's bounds on a response's heads and trailers (maxResponseHeaderBytes,
// maxResponseHeaderFields): the cause once `bytes` or `fields` went past one, else none.
// Over HTTP/2 libcurl may refuse a block larger still before the client sees it
// (http2CallbackFailed); headTooLarge is the cause then, the same as the client's own.
MaybeError headOverLimit(size_t bytes, size_t fields, bool trailers);
std::string headTooLarge(bool trailers);

// A frame or header block HTTP/2 forbids ended the exchange before the final head.
inline constexpr char http2Violation[] =
    "server violated the HTTP/2 protocol (a malformed or forbidden frame or header block, or a "
    "header field over 64 KiB)";
// The connection, or the stream, was torn down before the body's stream ended.
inline constexpr char http2StreamCut[] =
    "the HTTP/2 stream did not end: the connection was torn down before the body was complete";

// Whether libcurl says one of its nghttp2 callbacks failed, which over HTTP/2 means that a
// header block outgrew its buffer.
bool http2CallbackFailed(const std::string& libcurlReason);

// "<host> port <port>", or "proxy <host> port <port>": where the request's connection goes.
// For the causes that name the far end; never holds credentials.
std::string connectionPeer(const OutgoingRequest& request);

}  // namespace tollcaller::http
