#include "http/get_resource.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "http/client_state.h"
#include "http/header_rules.h"
#include "http/outgoing_request.h"
#include "http/redirect_policy.h"
#include "http/transfer.h"
#include "http/user_agent.h"
#include "text/base64.h"
#include "text/quote.h"
#include "url/url.h"

namespace tollcaller {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kTimeoutBeforeHead[] =
    "deadline exceeded (client time limit exceeded while awaiting headers)";
constexpr char kTimeoutInBody[] =
    "deadline exceeded (client time limit or cancellation interrupted reading the body)";

ResponseResult failure(long status, Error error) {
  ResponseResult result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

// "performing request: Get "<url>": <reason>", the URL with any password masked.
ResponseResult performingFailure(const std::string& shownUrl, std::string reason) {
  Error client = Error::wrap("Get " + text::quote(shownUrl) + ": ", Error(std::move(reason)));
  return failure(0, Error::wrap("performing request: ", std::move(client)));
}

ResponseResult readingFailure(long status, Error cause) {
  return failure(status, Error::wrap("reading response body: ", std::move(cause)));
}

// The text a redirect target is shown as: the "Location" value itself, password masked.
std::string shownLocation(const std::string& location) {
  Result<url::Url> parsed = url::parse(location);
  if (parsed.ok() && parsed.value.user && parsed.value.user->passwordSet) {
    return parsed.value.redacted();
  }
  return location;
}

// The fields one request of the exchange carries, in a fixed order.
struct FieldValues {
  std::string authorization;  // empty: none
  std::string referer;        // empty: none
};

struct PreparedTarget {
  std::string hostPort;  // ASCII host (bracketed when IPv6) and the port when the URL gives one
  std::string target;    // absolute URL for the transport
};

Result<PreparedTarget> prepareTarget(const url::Url& u) {
  Result<PreparedTarget> out;
  Result<std::string> ascii = url::hostToAscii(u.hostname());
  if (!ascii.ok()) {
    out.error = Error("invalid host name: " + ascii.error->message());
    return out;
  }
  std::string host;
  if (ascii.value.find(':') != std::string::npos) {
    // An IPv6 literal, its zone escaped again for the transport's URL parser.
    host = "[";
    for (char c : ascii.value) {
      if (c == '%') {
        host += "%25";
      } else {
        host += c;
      }
    }
    host += "]";
  } else {
    host = ascii.value;
  }
  const std::string port = u.port();
  out.value.hostPort = port.empty() ? host : host + ":" + port;
  out.value.target = u.scheme + "://" + out.value.hostPort + u.requestUri();
  return out;
}

}  // namespace

ResponseResult getResource(http::Client& client, std::string_view rawUrl,
                           std::string_view paymentHeaderValue, BodyObserver* observer) {
  Result<url::Url> parsed = url::parse(rawUrl);
  if (!parsed.ok()) return failure(0, Error::wrap("building request: ", std::move(*parsed.error)));

  std::string bearer;
  if (const char* key = std::getenv("PENNYGATE_API_KEY"); key != nullptr && *key != '\0') {
    bearer = std::string("Bearer ") + key;
  }

  http::ClientState& state = client.state();
  const Clock::time_point deadline = Clock::now() + client.timeout();
  const url::Url first = parsed.value;
  url::Url current = std::move(parsed.value);
  bool authorizationDropped = false;
  std::string referer;
  ResponseResult result;

  for (int sent = 1;; ++sent) {
    const std::string shown = current.redacted();
    FieldValues fields;
    fields.referer = referer;
    if (!bearer.empty() && !authorizationDropped) {
      fields.authorization = bearer;
    } else if (current.user) {
      fields.authorization =
          "Basic " + text::base64Encode(current.user->username + ":" + current.user->password);
    }

    const bool https = current.scheme == "https";
    if (current.scheme != "http" && !https) {
      return performingFailure(shown, "unsupported protocol scheme " + text::quote(current.scheme));
    }
    // Nothing goes out with a value that could end its line early and inject another field.
    const std::pair<const char*, std::string_view> checked[] = {
        {"Authorization", fields.authorization},
        {"X-Payment", paymentHeaderValue},
        {"Referer", fields.referer},
    };
    for (const auto& [name, value] : checked) {
      if (!http::isValidHeaderValue(value)) {
        return performingFailure(
            shown, std::string("invalid header field value for ") + text::quote(name));
      }
    }
    if (current.host.empty()) return performingFailure(shown, "no host in request URL");

    Result<std::optional<url::Url>> proxy = state.proxies().proxyFor(current);
    if (!proxy.ok()) return performingFailure(shown, proxy.error->message());
    Result<PreparedTarget> target = prepareTarget(current);
    if (!target.ok()) return performingFailure(shown, target.error->message());

    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return performingFailure(shown, kTimeoutBeforeHead);

    http::OutgoingRequest request;
    request.target = std::move(target.value.target);
    request.https = https;
    request.proxy = proxy.value ? proxy.value->string() : std::string();
    request.timeLeft = left;
    request.trust = &state.trust();
    // With no trust anywhere a TLS connection could only be refused: say why before trying.
    if (!request.trust->found && (https || request.proxy.rfind("https://", 0) == 0)) {
      return performingFailure(shown, http::kNoTrustStore);
    }
    request.headers.push_back("Host: " + target.value.hostPort);
    request.headers.push_back(std::string("User-Agent: ") + http::userAgentHttp11);
    request.headers.emplace_back("Accept: application/json");
    if (!fields.authorization.empty()) {
      request.headers.push_back("Authorization: " + fields.authorization);
    }
    if (!fields.referer.empty()) request.headers.push_back("Referer: " + fields.referer);
    if (!paymentHeaderValue.empty()) {
      request.headers.push_back(http::canonicalHeaderName("X-PAYMENT") + ": " +
                                std::string(paymentHeaderValue));
    }
    request.headers.emplace_back("Accept-Encoding: gzip");

    result.body.clear();
    http::TransferState transfer;
    transfer.observer = observer;
    const http::TransferResult done = http::performTransfer(state, request, transfer, result.body);

    if (done.code != CURLE_OK) {
      if (transfer.bodyError) {
        return readingFailure(transfer.status, std::move(*transfer.bodyError));
      }
      if (transfer.outOfMemory) {
        if (transfer.headComplete && !transfer.followsRedirect) {
          return readingFailure(transfer.status, Error("body does not fit in memory"));
        }
        return performingFailure(shown, "out of memory while reading the response head");
      }
      const bool timedOut = done.code == CURLE_OPERATION_TIMEDOUT;
      if (transfer.headComplete && !transfer.followsRedirect) {
        return readingFailure(transfer.status, Error(timedOut ? kTimeoutInBody : done.reason));
      }
      // A followed redirect's body is thrown away; losing it is no failure of the exchange.
      if (!(transfer.headComplete && transfer.followsRedirect)) {
        if (transfer.headError) return performingFailure(shown, transfer.headError->message());
        if (transfer.handshakeTimedOut) return performingFailure(shown, "TLS handshake timeout");
        // libcurl refuses one header line above its own size limit with its out-of-memory code.
        if (done.code == CURLE_OUT_OF_MEMORY) {
          return performingFailure(shown, "server response header line too long, or out of memory");
        }
        return performingFailure(shown, timedOut ? std::string(kTimeoutBeforeHead) : done.reason);
      }
    }
    // libcurl takes a connection that ends inside the head for a complete answer without a body.
    if (!transfer.headComplete) {
      return performingFailure(shown,
                               "server closed the connection before the response head ended");
    }
    if (!transfer.followsRedirect) {
      if (transfer.mode == http::BodyMode::Gunzip) {
        if (MaybeError err = transfer.gzip->finish()) {
          return readingFailure(transfer.status, std::move(*err));
        }
      }
      result.status = transfer.status;
      result.hasBody = true;
      return result;
    }

    Result<url::Url> next = url::resolve(current, transfer.location);
    if (!next.ok()) {
      return performingFailure(shown, "failed to parse Location header " +
                                          text::quote(transfer.location) + ": " +
                                          next.error->message());
    }
    if (sent >= http::maxRequests) {
      return performingFailure(shownLocation(transfer.location),
                               "stopped after " + std::to_string(http::maxRequests) + " redirects");
    }
    referer = http::refererFor(current, next.value);
    // Once the key has been kept from one host it stays kept, even on the way back.
    if (!authorizationDropped && !http::keepsAuthorization(first, next.value)) {
      authorizationDropped = true;
    }
    current = std::move(next.value);
  }
}

}  // namespace tollcaller
