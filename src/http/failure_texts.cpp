/*
 * Builds the client's failure texts, filling in time limits, byte and field bounds, counts and
 * where the connection went. Every time limit is written through seconds(). The head and trailer
 * bounds share one noun phrase through headAndTrailers(), so headOverLimit and headTooLarge word
 * the byte bound alike. connectError words a few errno values, and connectionPeer names the far
 * end.
 */
#include "http/failure_texts.h"

#include <cerrno>

#include "http/transfer_state.h"
#include "url/url.h"

namespace tollcaller::http {
namespace {

// "30 s", "0.4 s".
std::string seconds(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  std::string out = std::to_string(ms / 1000);
  if (const long long rest = ms % 1000; rest != 0) {
    // Adding 1000 keeps the fraction three digits wide: a rest of 50 gives "1050", then "050",
    // trimmed to "05", so 1050 ms reads "1.05 s"; rest is nonzero, so a digit always survives the
    // trim.
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  return out + " s";
}

std::string headAndTrailers(bool trailers) {
  return trailers ? "server response head and trailers" : "server response headers";
}

}  // namespace

std::string timeoutBeforeHead(std::chrono::milliseconds limit) {
  return "deadline exceeded (client time limit of " + seconds(limit) +
         " exceeded while awaiting headers)";
}

std::string timeoutInBody(std::chrono::milliseconds limit) {
  return "deadline exceeded (client time limit of " + seconds(limit) +
         " or cancellation interrupted reading the body)";
}

std::string handshakeTimeout() {
  return "TLS handshake timeout (client limit of " +
         seconds(std::chrono::duration_cast<std::chrono::milliseconds>(tlsHandshakeTimeout)) +
         " exceeded)";
}

std::string observerStuck() {
  return "the JSON check of the body did not end within " +
         seconds(std::chrono::duration_cast<std::chrono::milliseconds>(observerGrace)) +
         " past the client's time limit";
}

std::string invalidStatusCode(long status) {
  // Always three digits with a leading zero, taken from the last two digits of status: 7 gives
  // "007", 42 gives "042".
  const char digits[] = {'0', static_cast<char>('0' + status / 10 % 10),
                         static_cast<char>('0' + status % 10), '\0'};
  return std::string("malformed HTTP response: invalid status code ") + digits;
}

std::string headTooLarge(bool trailers) {
  return headAndTrailers(trailers) + " exceeded " + std::to_string(maxResponseHeaderBytes) +
         " bytes";
}

// Bytes are checked first, so a head over both bounds is named by its size.
base::MaybeError headOverLimit(size_t bytes, size_t fields, bool trailers) {
  if (bytes > maxResponseHeaderBytes) return base::Error(headTooLarge(trailers));
  if (fields > maxResponseHeaderFields) {
    return base::Error(headAndTrailers(trailers) + " exceeded " +
                       std::to_string(maxResponseHeaderFields) + " fields");
  }
  return std::nullopt;
}

std::string http2StreamClosed(const char* code) {
  return std::string("server closed the HTTP/2 stream with error ") + code;
}

std::string trailerLineTooLong() {
  return "a trailer line of the response is longer than " +
         std::to_string(maxTrailerLineBytes / 1024) + " KiB";
}

std::string bodyCut(unsigned long long received, long long announced) {
  // With 100 announced and 40 received, the text says 60 bytes remain; -1, or a count at or past
  // the announced one, gets the generic wording.
  if (announced >= 0 && received < static_cast<unsigned long long>(announced)) {
    return "transfer closed with " +
           std::to_string(static_cast<unsigned long long>(announced) - received) +
           " bytes remaining to read";
  }
  return "transfer closed with outstanding read data remaining";
}

std::string lengthMismatch(unsigned long long received, long long announced) {
  return "body of " + std::to_string(received) + " bytes does not match its Content-Length of " +
         std::to_string(announced);
}

const char* connectError(long systemError) {
  switch (systemError) {
    case ECONNREFUSED:
      return "connection refused";
    case ETIMEDOUT:
      return "connection timed out";
    case EHOSTUNREACH:
      return "no route to host";
    case ENETUNREACH:
      return "network is unreachable";
    case EADDRNOTAVAIL:
      return "address not available";
    default:
      // Null makes codeCause keep libcurl's own reason, since it writes its own text only when
      // this is non-null.
      return nullptr;
  }
}

std::string connectionPeer(const OutgoingRequest& request) {
  const std::string& via = request.proxy.empty() ? request.target : request.proxy;
  base::Result<url::Url> u = url::parse(via);
  // An unparsable URL yields an empty peer, and codeCause then keeps libcurl's account of the
  // connect failure.
  if (!u.ok()) return {};
  std::string port = u.value.port();
  // Any scheme but https gets 80 when the URL names no port.
  if (port.empty()) port = u.value.scheme == "https" ? "443" : "80";
  return (request.proxy.empty() ? "" : "proxy ") + u.value.hostname() + " port " + port;
}

}  // namespace tollcaller::http
