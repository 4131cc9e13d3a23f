// The client's own words for what ends an exchange, the same whatever libcurl version is
// underneath; which of them a failure gets is decided in failure_cause.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "base/error.h"
#include "http/outgoing_request.h"

namespace tollcaller::http {

// The exchange's time limit ran out before the final head had arrived, or while its body was
// read; `limit` is named in the text.
std::string timeoutBeforeHead(std::chrono::milliseconds limit);
std::string timeoutInBody(std::chrono::milliseconds limit);
// The TLS handshake of a new connection outlasted tlsHandshakeTimeout.
std::string handshakeTimeout();

// A status line the client does not take: not "HTTP/1.0" or "HTTP/1.1", a blank and exactly
// three digits, then a blank or the line's end.
inline constexpr char invalidStatusLineCause[] = "malformed HTTP response: invalid status line";

// A status below 100 (`status` is 0 to 99), the same over HTTP/1.1 and HTTP/2: "malformed
// HTTP response: invalid status code 0<nn>".
std::string invalidStatusCode(long status);

// A header block split into more CONTINUATION frames than nghttp2 takes (8 from 1.61 on), before
// the final head.
inline constexpr char http2ContinuationFlood[] =
    "server sent a header block in too many HTTP/2 CONTINUATION frames";

// Content-Length fields that do not name one length: a value that is no length, or lengths
// that disagree (in two fields or in a list in one). Whether the client's parse of the head
// or libcurl's refuses them first depends on the version.
inline constexpr char invalidContentLength[] =
    "malformed HTTP response: invalid or conflicting Content-Length fields";

// The client's bounds on a response's heads and trailers (maxResponseHeaderBytes,
// maxResponseHeaderFields): the cause once `bytes` or `fields` went past one, else none.
// Over HTTP/2 libcurl may refuse a block larger still before the client sees it
// (http2CallbackFailed); headTooLarge is the cause then, the same as the client's own.
base::MaybeError headOverLimit(size_t bytes, size_t fields, bool trailers);
std::string headTooLarge(bool trailers);

// A frame or header block HTTP/2 forbids ended the exchange before the final head.
inline constexpr char http2Violation[] =
    "server violated the HTTP/2 protocol (a malformed or forbidden frame or header block, or a "
    "header field over 64 KiB)";
// The connection, or the stream, was torn down before the body's stream ended.
inline constexpr char http2StreamCut[] =
    "the HTTP/2 stream did not end: the connection was torn down before the body was complete";
inline constexpr char http2StreamReset[] =
    "the HTTP/2 stream was reset (RST_STREAM) before it ended: the body is not complete";
// The stream was closed with the error code of RFC 9113 named `code`.
std::string http2StreamClosed(const char* code);

// How the server refused a request it did not process.
inline constexpr char refusedWhileShuttingDown[] =
    "server refused the request while shutting down the connection (HTTP/2 GOAWAY)";
inline constexpr char refusedStream[] = "server refused the request (HTTP/2 REFUSED_STREAM)";
inline constexpr char http11Required[] =
    "server refused the request over HTTP/2 and asked for HTTP/1.1 (HTTP_1_1_REQUIRED)";
// What may have been processed, and so was not sent again.
inline constexpr char shutDownAfterTakingOn[] =
    "server shut the connection down (HTTP/2 GOAWAY) after taking the request on, without "
    "answering it";
inline constexpr char diedAfterSending[] =
    "no answer came after the request had gone out, and it was not sent again: the server may "
    "have processed it";
inline constexpr char brokeOffAfterStart[] =
    "the response broke off after it had begun, and the request was not sent again (the server "
    "may have processed it)";

inline constexpr char tlsCut[] =
    "the TLS connection was cut before the body ended (a close without close_notify, and the "
    "response gave no length)";
// The check that follows a body while it arrives was still under way observerGrace past the
// deadline (or past the body's end, when that came later).
std::string observerStuck();
inline constexpr char headCut[] = "server closed the connection before the response head ended";
// What to do about a server certificate that the trust store does not vouch for.
inline constexpr char trustHint[] =
    " (certificates are checked against the system trust store, or against SSL_CERT_FILE and "
    "SSL_CERT_DIR when set)";

// A Transfer-Encoding field other than the chunked coding alone: libcurl refuses some such
// lists before the client sees the field, so the words name no value.
inline constexpr char unsupportedTransferCoding[] =
    "malformed HTTP response: a Transfer-Encoding other than chunked alone (the client decodes "
    "no other transfer coding)";
// A trailer line longer than libcurl keeps (maxTrailerLineBytes).
std::string trailerLineTooLong();

// A body of `received` bytes that ended before the `announced` ones (-1: none announced).
std::string bodyCut(unsigned long long received, long long announced);
std::string lengthMismatch(unsigned long long received, long long announced);

// The connect() failures a user meets (an errno value), in words that do not depend on the C
// library; null for any other.
const char* connectError(long systemError);

// "<host> port <port>", or "proxy <host> port <port>": where the request's connection goes.
// For the causes that name the far end; never holds credentials.
std::string connectionPeer(const OutgoingRequest& request);

}  // namespace tollcaller::http
