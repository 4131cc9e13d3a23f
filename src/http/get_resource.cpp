#include "http/get_resource.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "http/client_state.h"
#include "http/failure_cause.h"
#include "http/header_rules.h"
#include "http/outgoing_request.h"
#include "http/redirect_policy.h"
#include "http/transfer.h"
#include "http/user_agent.h"
#include "text/base64.h"
#include "text/quote.h"
#include "url/ip_address.h"
#include "url/shown_url.h"
#include "url/url.h"

namespace tollcaller {
namespace {

using Clock = std::chrono::steady_clock;

// What to do about the two failures newcomers meet first: a URL typed without its scheme, and a
// server certificate that the trust store does not vouch for.
constexpr char schemeHint[] = " (the URL must begin with http:// or https://)";
constexpr char trustHint[] =
    " (certificates are checked against the system trust store, or against SSL_CERT_FILE and "
    "SSL_CERT_DIR when set)";

ResponseResult failure(long status, Error error) {
  ResponseResult result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

// "performing request: Get "<url>": <reason>", the URL with any password masked.
ResponseResult performingFailure(const std::string& shownUrl, Error reason) {
  Error client = Error::wrap("Get " + text::quote(shownUrl) + ": ", std::move(reason));
  return failure(0, Error::wrap("performing request: ", std::move(client)));
}

ResponseResult performingFailure(const std::string& shownUrl, std::string reason) {
  return performingFailure(shownUrl, Error(std::move(reason)));
}

ResponseResult readingFailure(long status, Error cause) {
  return failure(status, Error::wrap("reading response body: ", std::move(cause)));
}

constexpr char http2StreamReset[] =
    "the HTTP/2 stream was reset (RST_STREAM) before it ended: the body is not complete";
constexpr char refusedWhileShuttingDown[] =
    "server refused the request while shutting down the connection (HTTP/2 GOAWAY)";
constexpr char tlsCut[] =
    "the TLS connection was cut before the body ended (a close without close_notify, and the "
    "response gave no length)";
constexpr char refusedStream[] = "server refused the request (HTTP/2 REFUSED_STREAM)";
constexpr char http11Required[] =
    "server refused the request over HTTP/2 and asked for HTTP/1.1 (HTTP_1_1_REQUIRED)";
constexpr char shutDownAfterTakingOn[] =
    "server shut the connection down (HTTP/2 GOAWAY) after taking the request on, without "
    "answering it";
constexpr char diedAfterSending[] =
    "no answer came after the request had gone out, and it was not sent again: the server may "
    "have processed it";
constexpr char brokeOffAfterStart[] =
    "the response broke off after it had begun, and the request was not sent again (the server "
    "may have processed it)";

// Whether the server ended the stream itself. libcurl takes a connection it tore down under a
// stream (after a protocol error of the server) for the stream's end; a body counts as whole
// only when the connection stayed sound, or when the server's GOAWAY, whatever its code, named
// the stream among those it lets finish. Without libcurl's account of the stream (a build without
// its informational texts, or a version that words them otherwise) its own verdict stands.
bool http2StreamEnded(const http::TransferState& t) {
  // Where libcurl traces the frames, END_STREAM itself is the answer.
  if (t.framesTraced && t.streamId > 0) return t.streamEnded;
  if (t.streamId <= 0 || t.connectionKept) return true;
  // A GOAWAY of any code lets the streams it covers finish (a connection error is sent as one).
  return t.goawayReceived && t.goawayLastStream >= t.streamId;
}

// The fields one request of the exchange carries, in a fixed order.
struct FieldValues {
  std::string authorization;  // empty: none
  std::string referer;        // empty: none
};

struct PreparedTarget {
  std::string hostField;  // ASCII host (bracketed when IPv6, without a zone) and the URL's port
  std::string target;     // absolute URL for the transport
};

Result<PreparedTarget> prepareTarget(const url::Url& u) {
  Result<PreparedTarget> out;
  Result<std::string> ascii = url::hostToAscii(u.hostname());
  if (!ascii.ok()) return {{}, Error::wrap("invalid host name: ", std::move(*ascii.error))};
  // An IPv6 literal's zone names an interface of this machine and means nothing to the server,
  // so "Host" goes without it; the transport's URL parser gets it escaped again. A name goes
  // into "Host" as written, and the transport connects to the address a loopback spelling
  // denotes.
  const std::string fieldHost = url::authorityHost(ascii.value, false);
  const std::string host = url::isIpv6Host(ascii.value) ? url::authorityHost(ascii.value, true)
                                                        : url::connectableHost(ascii.value);
  const std::string port = u.port();
  const std::string colonPort = port.empty() ? std::string() : ":" + port;
  out.value.hostField = fieldHost + colonPort;
  out.value.target = u.scheme + "://" + host + colonPort + u.requestUri();
  return out;
}

// What stays the same across the requests of one exchange, and what a redirect carries over.
struct Exchange {
  http::ClientState& state;
  Clock::time_point deadline;
  std::chrono::milliseconds limit;  // the time from the start to the deadline
  std::string bearer;               // "Bearer <key>", or empty
  std::string_view paymentHeaderValue;
  BodyObserver* observer;
  url::Url first;
  bool authorizationDropped = false;
  std::string referer;
};

std::string bearerFromEnvironment() {
  const char* key = std::getenv("PENNYGATE_API_KEY");
  if (key == nullptr || *key == '\0') return {};
  return std::string("Bearer ") + key;
}

// The request for `current`, or the reason it cannot go out (a "performing request" failure).
Result<http::OutgoingRequest> buildRequest(const Exchange& x, const url::Url& current) {
  Result<http::OutgoingRequest> out;
  FieldValues fields;
  fields.referer = x.referer;
  if (!x.bearer.empty() && !x.authorizationDropped) {
    fields.authorization = x.bearer;
  } else if (current.user) {
    fields.authorization =
        "Basic " + text::base64Encode(current.user->username + ":" + current.user->password);
  }

  const bool https = current.scheme == "https";
  if (current.scheme != "http" && !https)
    return {{}, Error("unsupported protocol scheme " + text::quote(current.scheme) + schemeHint)};
  // Nothing goes out with a value that could end its line early and inject another field.
  const std::pair<const char*, std::string_view> checked[] = {
      {"Authorization", fields.authorization},
      {"X-Payment", x.paymentHeaderValue},
      {"Referer", fields.referer},
  };
  for (const auto& [name, value] : checked) {
    if (!http::isValidHeaderValue(value))
      return {{}, Error(std::string("invalid header field value for ") + text::quote(name))};
  }
  if (current.host.empty()) return {{}, Error("no host in request URL")};

  Result<std::optional<url::Url>> proxy = x.state.proxies().proxyFor(current);
  if (!proxy.ok()) return {{}, std::move(*proxy.error)};
  Result<PreparedTarget> target = prepareTarget(current);
  if (!target.ok()) return {{}, std::move(*target.error)};

  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(x.deadline - Clock::now());
  if (left.count() <= 0) return {{}, Error(http::timeoutBeforeHead(x.limit))};

  http::OutgoingRequest& request = out.value;
  request.target = std::move(target.value.target);
  request.https = https;
  if (proxy.value) {
    url::Url& via = *proxy.value;
    request.proxyShown = via.redacted();
    if (via.user) {
      request.proxyCredentials = true;
      request.proxyUser = std::move(via.user->username);
      request.proxyPassword = std::move(via.user->password);
      via.user.reset();
    }
    request.proxy = via.string();
  }
  request.timeLeft = left;
  request.trust = &x.state.trust();
  // With no trust anywhere a TLS connection could only be refused: say why before trying.
  if (const Error* problem = request.trust->problem();
      problem != nullptr && (https || request.proxy.rfind("https://", 0) == 0))
    return {{}, *problem};
  request.headers.push_back("Host: " + target.value.hostField);
  request.headers.push_back(std::string("User-Agent: ") + http::userAgentHttp11);
  request.headers.emplace_back("Accept: application/json");
  if (!fields.authorization.empty()) {
    request.headers.push_back("Authorization: " + fields.authorization);
  }
  if (!fields.referer.empty()) request.headers.push_back("Referer: " + fields.referer);
  if (!x.paymentHeaderValue.empty()) {
    request.headers.push_back(http::canonicalHeaderName("X-PAYMENT") + ": " +
                              std::string(x.paymentHeaderValue));
  }
  request.headers.emplace_back("Accept-Encoding: gzip");
  return out;
}

// One transfer of the request into body; a request the server refused unprocessed goes out
// once more, unless libcurl already sent it again itself. Fails only when no time is left for
// that.
Result<http::TransferResult> perform(const Exchange& x, http::OutgoingRequest& request,
                                     http::TransferState& transfer, ByteBuffer& body) {
  http::AttemptCount attempts;
  http::Refusal refusal = http::Refusal::None;
  auto attempt = [&] {
    body.clear();
    transfer = http::TransferState();
    transfer.observer = x.observer;
    transfer.attempts = &attempts;
    transfer.refusal = refusal;
    return http::performTransfer(x.state, request, transfer, body);
  };
  Result<http::TransferResult> done;
  done.value = attempt();
  refusal = transfer.lastRefusal();
  if (done.value.code != CURLE_OK && !transfer.resendStopped && refusal != http::Refusal::None &&
      !transfer.responseStarted() && attempts.sent < http::maxSends) {
    // On a new connection: libcurl never reuses one that is shutting down.
    const auto rest =
        std::chrono::duration_cast<std::chrono::milliseconds>(x.deadline - Clock::now());
    if (rest.count() <= 0) return {{}, Error(http::timeoutBeforeHead(x.limit))};
    request.timeLeft = rest;
    done.value = attempt();
  }
  return done;
}

// The cause for a request the server refused unprocessed, if it did.
std::optional<ResponseResult> refusalFailure(const http::TransferState& t,
                                             const std::string& shown) {
  switch (t.lastRefusal()) {
    case http::Refusal::Goaway:
      return performingFailure(shown, refusedWhileShuttingDown);
    case http::Refusal::RefusedStream:
      return performingFailure(shown, refusedStream);
    case http::Refusal::Http11Required:
      return performingFailure(shown, http11Required);
    case http::Refusal::None:
      break;
  }
  return std::nullopt;
}

// libcurl was about to send the request once more than the client allows: after a refusal
// that used up the one resend, or after a connection died that may have carried it through.
std::optional<ResponseResult> resendFailure(const http::TransferState& t,
                                            const std::string& shown) {
  if (t.headComplete) {
    if (t.followsRedirect) return std::nullopt;
    return readingFailure(t.status, Error(brokeOffAfterStart));
  }
  if (t.responseStarted()) return performingFailure(shown, brokeOffAfterStart);
  if (std::optional<ResponseResult> refused = refusalFailure(t, shown)) return refused;
  return performingFailure(shown, diedAfterSending);
}

// The request's HTTP/2 stream was sent, and its connection was torn down under it without a
// GOAWAY: libcurl may take that for the stream's end.
bool streamTornDown(const http::TransferState& transfer) {
  return transfer.streamId > 0 && !transfer.goawayReceived && !transfer.connectionKept;
}

// The failure a finished transfer ends the exchange with, or nothing when it brought a head to
// act on: a final answer, or a redirect to follow (whose body is thrown away, so losing it is no
// failure of the exchange).
std::optional<ResponseResult> describeFailure(http::TransferState& transfer,
                                              const http::TransferResult& done,
                                              const std::string& shown,
                                              std::chrono::milliseconds limit) {
  if (done.code != CURLE_OK) {
    if (transfer.resendStopped) return resendFailure(transfer, shown);
    const std::string reason = http::failureCause(done.code, done.reason, transfer, limit);
    if (transfer.bodyError) return readingFailure(transfer.status, std::move(*transfer.bodyError));
    if (transfer.outOfMemory) {
      if (transfer.headComplete && !transfer.followsRedirect) {
        return readingFailure(transfer.status, Error("body does not fit in memory"));
      }
      return performingFailure(shown, "out of memory while reading the response head");
    }
    const bool timedOut = done.code == CURLE_OPERATION_TIMEDOUT;
    // The stream ended before the connection failed: what came after cannot undo the body.
    if (transfer.headComplete && transfer.http2 && transfer.framesTraced && transfer.streamEnded &&
        !timedOut) {
      return std::nullopt;
    }
    if (transfer.headComplete && !transfer.followsRedirect) {
      // libcurl's own verdict on a close without close_notify, where it gives one.
      if (transfer.https && transfer.bodyUntilClose && !transfer.closeNotify &&
          done.code == CURLE_RECV_ERROR) {
        return readingFailure(transfer.status, Error(tlsCut));
      }
      if (transfer.http2 && !timedOut) {
        if (streamTornDown(transfer) && done.code == CURLE_HTTP2) {
          return readingFailure(transfer.status, Error(http::http2StreamCut));
        }
      }
      return readingFailure(transfer.status, Error(reason));
    }
    if (!(transfer.headComplete && transfer.followsRedirect)) {
      if (transfer.headError) return performingFailure(shown, *transfer.headError);
      if (transfer.handshakeTimedOut) return performingFailure(shown, http::handshakeTimeout());
      if (transfer.http2 && !timedOut) {
        if (http::http2CallbackFailed(done.reason)) {
          return performingFailure(shown, http::headTooLarge(false));
        }
        if (std::optional<ResponseResult> refused = refusalFailure(transfer, shown)) {
          return refused;
        }
        if (transfer.goawayReceived && transfer.goawayError == 0) {
          return performingFailure(shown, shutDownAfterTakingOn);
        }
        if (streamTornDown(transfer) &&
            (done.code == CURLE_GOT_NOTHING || done.code == CURLE_HTTP2)) {
          return performingFailure(shown, http::http2Violation);
        }
      }
      if (done.code == CURLE_PEER_FAILED_VERIFICATION || done.code == CURLE_SSL_CACERT_BADFILE) {
        return performingFailure(shown, reason + trustHint);
      }
      return performingFailure(shown, reason);
    }
  }
  // libcurl takes a connection that ends inside the head for a complete answer without a body.
  if (!transfer.headComplete) {
    return performingFailure(shown, "server closed the connection before the response head ended");
  }
  return std::nullopt;
}

// The final answer, once its body is known to have arrived whole.
ResponseResult finishAnswer(http::TransferState& transfer, ByteBuffer body) {
  if (transfer.https && transfer.bodyUntilClose && !transfer.closeNotify) {
    return readingFailure(transfer.status, Error(tlsCut));
  }
  if (transfer.http2) {
    // libcurl was told to read the stream to its end rather than to the announced length; a
    // length that does not match is named first, whatever ended the stream.
    if (transfer.contentLength >= 0 &&
        transfer.received != static_cast<unsigned long long>(transfer.contentLength)) {
      return readingFailure(transfer.status, Error("body of " + std::to_string(transfer.received) +
                                                   " bytes does not match its Content-Length of " +
                                                   std::to_string(transfer.contentLength)));
    }
    if (!http2StreamEnded(transfer)) {
      return readingFailure(transfer.status,
                            Error(transfer.streamReset ? http2StreamReset : http::http2StreamCut));
    }
  }
  if (transfer.mode == http::BodyMode::Gunzip) {
    if (MaybeError err = transfer.gzip->finish()) {
      return readingFailure(transfer.status, std::move(*err));
    }
  }
  ResponseResult result;
  result.status = transfer.status;
  result.body = std::move(body);
  return result;
}

}  // namespace

ResponseResult getResource(http::Client& client, std::string_view rawUrl,
                           std::string_view paymentHeaderValue, BodyObserver* observer) {
  Result<url::Url> parsed = url::parse(rawUrl);
  if (!parsed.ok()) return failure(0, Error::wrap("building request: ", std::move(*parsed.error)));

  Exchange x{client.state(),
             Clock::now() + client.timeout(),
             client.timeout(),
             bearerFromEnvironment(),
             paymentHeaderValue,
             observer,
             parsed.value,
             false,
             {}};
  url::Url current = std::move(parsed.value);
  ByteBuffer body;
  for (int sent = 1;; ++sent) {
    // What the parser made of the text may still show a password it did not see as one (a
    // raw "#" or "/" inside it), so the written form is masked by its form as well.
    const std::string shown = url::maskPassword(current.redacted());

    Result<http::OutgoingRequest> request = buildRequest(x, current);
    if (!request.ok()) return performingFailure(shown, std::move(*request.error));

    http::TransferState transfer;
    Result<http::TransferResult> done = perform(x, request.value, transfer, body);
    if (!done.ok()) return performingFailure(shown, std::move(*done.error));
    if (std::optional<ResponseResult> failed =
            describeFailure(transfer, done.value, shown, x.limit)) {
      return std::move(*failed);
    }
    if (!transfer.followsRedirect) return finishAnswer(transfer, std::move(body));

    Result<url::Url> next = url::resolve(current, transfer.location);
    if (!next.ok()) {
      return performingFailure(shown,
                               Error::wrap("failed to parse Location header " +
                                               text::quote(shownUrl(transfer.location)) + ": ",
                                           std::move(*next.error)));
    }
    if (sent >= http::maxRequests) {
      return performingFailure(shownUrl(transfer.location),
                               "stopped after " + std::to_string(http::maxRequests) + " redirects");
    }
    x.referer = http::refererFor(current, next.value);
    // Once the key has been kept from one host it stays kept, even on the way back.
    if (!http::keepsAuthorization(x.first, next.value)) x.authorizationDropped = true;
    current = std::move(next.value);
  }
}

}  // namespace tollcaller
