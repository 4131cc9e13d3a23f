#include "http/build_request.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "http/failure_texts.h"
#include "http/header_rules.h"
#include "http/user_agent.h"
#include "text/base64.h"
#include "text/quote.h"
#include "url/ip_address.h"

namespace tollcaller::http {
namespace {

using Clock = std::chrono::steady_clock;

// What to do about the failure newcomers meet first: a URL typed without its scheme.
constexpr char schemeHint[] = " (the URL must begin with http:// or https://)";

struct PreparedTarget {
  std::string hostField;  // ASCII host (bracketed when IPv6, without a zone) and the URL's port
  std::string target;     // absolute URL for the transport
};

base::Result<PreparedTarget> prepareTarget(const url::Url& u) {
  base::Result<PreparedTarget> out;
  base::Result<std::string> ascii = url::hostToAscii(u.hostname());
  if (!ascii.ok()) return {{}, base::Error::wrap("invalid host name: ", std::move(*ascii.error))};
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

// The bearer key while it may still travel, else the URL's own credentials.
std::string authorizationFor(const RequestContext& c, const url::Url& current) {
  if (!c.bearer.empty() && !c.authorizationDropped) return c.bearer;
  if (!current.user) return {};
  return "Basic " + text::base64Encode(current.user->username + ":" + current.user->password);
}

// Nothing goes out with a value that could end its line early and inject another field.
base::MaybeError checkFieldValues(std::string_view authorization, const RequestContext& c) {
  const std::pair<const char*, std::string_view> checked[] = {
      {"Authorization", authorization},
      {"X-Payment", c.paymentHeaderValue},
      {"Referer", c.referer},
  };
  for (const auto& [name, value] : checked) {
    if (!isValidHeaderValue(value)) {
      return base::Error(std::string("invalid header field value for ") + text::quote(name));
    }
  }
  return std::nullopt;
}

// The proxy's URL goes to libcurl without its credentials, which travel apart from it.
void routeThrough(std::optional<url::Url> proxy, OutgoingRequest& request) {
  if (!proxy) return;
  url::Url& via = *proxy;
  request.proxyShown = via.redacted();
  if (via.user) {
    request.proxyCredentials = true;
    request.proxyUser = std::move(via.user->username);
    request.proxyPassword = std::move(via.user->password);
    via.user.reset();
  }
  request.proxy = via.string();
}

// The fields of every request, in a fixed order.
void addFields(const RequestContext& c, const std::string& hostField,
               const std::string& authorization, OutgoingRequest& request) {
  request.headers.push_back("Host: " + hostField);
  request.headers.push_back(std::string("User-Agent: ") + userAgentHttp11);
  request.headers.emplace_back("Accept: application/json");
  if (!authorization.empty()) request.headers.push_back("Authorization: " + authorization);
  if (!c.referer.empty()) request.headers.push_back("Referer: " + c.referer);
  if (!c.paymentHeaderValue.empty()) {
    request.headers.push_back(canonicalHeaderName("X-PAYMENT") + ": " +
                              std::string(c.paymentHeaderValue));
  }
  request.headers.emplace_back("Accept-Encoding: gzip");
}

}  // namespace

std::string bearerFromEnvironment() {
  const char* key = std::getenv("PENNYGATE_API_KEY");
  if (key == nullptr || *key == '\0') return {};
  return std::string("Bearer ") + key;
}

base::Result<OutgoingRequest> buildRequest(const RequestContext& c, const url::Url& current) {
  base::Result<OutgoingRequest> out;
  const std::string authorization = authorizationFor(c, current);
  const bool https = current.scheme == "https";
  if (current.scheme != "http" && !https)
    return {{},
            base::Error("unsupported protocol scheme " + text::quote(current.scheme) + schemeHint)};
  if (base::MaybeError err = checkFieldValues(authorization, c)) return {{}, std::move(*err)};
  if (current.host.empty()) return {{}, base::Error("no host in request URL")};

  base::Result<std::optional<url::Url>> proxy = c.state.proxies().proxyFor(current);
  if (!proxy.ok()) return {{}, std::move(*proxy.error)};
  base::Result<PreparedTarget> target = prepareTarget(current);
  if (!target.ok()) return {{}, std::move(*target.error)};

  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - Clock::now());
  if (left.count() <= 0) return {{}, base::Error(timeoutBeforeHead(c.limit))};

  OutgoingRequest& request = out.value;
  request.target = std::move(target.value.target);
  request.https = https;
  routeThrough(std::move(proxy.value), request);
  request.timeLeft = left;
  request.trust = &c.state.trust();
  // With no trust anywhere a TLS connection could only be refused: say why before trying.
  // Asked only of a TLS request: a run without one looks at no trust at all.
  if (https || request.proxy.rfind("https://", 0) == 0) {
    if (const base::Error* problem = request.trust->problem()) return {{}, *problem};
  }
  addFields(c, target.value.hostField, authorization, request);
  return out;
}

}  // namespace tollcaller::http
