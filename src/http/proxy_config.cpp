#include "http/proxy_config.h"

#include <cstdlib>
#include <string_view>

#include "text/ascii.h"
#include "url/ip_address.h"
#include "url/url.h"

namespace tollcaller::http {
namespace {

std::string firstNonEmptyVariable(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Whether the value begins with a scheme: letters, digits, "+", "-" or "." after a first letter,
// then ":". What follows the colon tells a scheme from the usual ways of writing an address
// without one: "host:port" (digits only, up to the end or a "/") and "user:password@host" (an
// "@" before any "/").
bool namesScheme(std::string_view value) {
  const size_t i = url::schemeLength(value);
  if (i == 0 || i == value.size() || value[i] != ':') return false;
  const std::string_view after = value.substr(i + 1);
  const std::string_view beforeSlash = after.substr(0, after.find('/'));
  if (beforeSlash.find('@') != std::string_view::npos) return false;
  return beforeSlash.empty() ||
         beforeSlash.find_first_not_of("0123456789") != std::string_view::npos;
}

// A value without a scheme is an address, read as "http://" and the value; one that holds more
// than an address (a path, a query) is not one. A value that does not parse, or names no host,
// is ignored; in particular a value with a scheme is never read a second time with "http://"
// in front, which would turn its scheme into a host name.
std::optional<url::Url> readProxyValue(const std::string& value) {
  if (value.empty()) return std::nullopt;
  const bool withScheme = namesScheme(value);
  base::Result<url::Url> parsed = url::parse(withScheme ? value : "http://" + value);
  if (!parsed.ok() || parsed.value.host.empty()) return std::nullopt;
  const url::Url& u = parsed.value;
  if (!withScheme && ((!u.path.empty() && u.path != "/") || !u.rawQuery.empty() || u.forceQuery ||
                      value.find('#') != std::string::npos)) {
    return std::nullopt;
  }
  // The proxy's host goes to libcurl and the resolver in its ASCII form, like any other.
  base::Result<std::string> ascii = url::hostToAscii(parsed.value.host);
  if (!ascii.ok()) return std::nullopt;
  parsed.value.host = std::move(ascii.value);
  return std::move(parsed.value);
}

}  // namespace

ProxyEnvironment ProxyEnvironment::fromProcess() {
  ProxyEnvironment env;
  env.httpProxy = firstNonEmptyVariable("HTTP_PROXY", "http_proxy");
  env.httpsProxy = firstNonEmptyVariable("HTTPS_PROXY", "https_proxy");
  env.noProxy = firstNonEmptyVariable("NO_PROXY", "no_proxy");
  const char* method = std::getenv("REQUEST_METHOD");
  env.cgi = method != nullptr && *method != '\0';
  return env;
}

ProxyConfig::ProxyConfig(const ProxyEnvironment& env)
    : httpProxy_(readProxyValue(env.httpProxy)),
      httpsProxy_(readProxyValue(env.httpsProxy)),
      cgi_(env.cgi) {
  for (std::string_view rest = env.noProxy;;) {
    const size_t comma = rest.find(',');
    const std::string entry =
        text::toLowerAscii(text::trim(rest.substr(0, comma), text::isAsciiSpace));
    if (entry == "*") {
      matchAll_ = true;
      matchers_.clear();
      return;
    }
    if (std::optional<Matcher> m = readNoProxyEntry(entry)) matchers_.push_back(std::move(*m));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

std::optional<ProxyConfig::Matcher> ProxyConfig::readNoProxyEntry(std::string_view entry) {
  if (entry.empty()) return std::nullopt;
  Matcher m;
  if (std::optional<url::IpRange> range = url::parseIpRange(entry)) {
    m.kind = Matcher::Kind::Range;
    m.range = *range;
    return m;
  }
  std::string_view host = entry;
  if (std::optional<url::HostPort> split = url::splitHostPort(entry)) {
    if (split->host.empty()) return std::nullopt;
    host = split->host;
    m.port = std::string(split->port);
  }
  if (const std::optional<url::IpAddress> addr = url::parseIp(host)) {
    m.kind = Matcher::Kind::Address;
    m.addr = *addr;
    return m;
  }
  // A name with a trailing dot is the same name.
  std::string domain(url::withoutTrailingDot(host));
  if (domain.empty()) return std::nullopt;
  if (domain.compare(0, 2, "*.") == 0) domain.erase(0, 1);
  if (domain[0] != '.') {
    m.matchHost = true;
    domain.insert(0, 1, '.');
  }
  if (base::Result<std::string> ascii = url::hostToAscii(domain); ascii.ok()) domain = ascii.value;
  m.kind = Matcher::Kind::Domain;
  m.host = text::toLowerAscii(domain);
  return m;
}

bool ProxyConfig::exempts(std::string_view host, std::string_view port) const {
  if (matchAll_) return true;
  const std::optional<url::IpAddress> addr = url::parseIp(host);
  const std::string name = text::toLowerAscii(url::withoutTrailingDot(host));
  const auto portMatches = [&port](const Matcher& m) { return m.port.empty() || m.port == port; };
  for (const Matcher& m : matchers_) {
    bool hit = false;
    switch (m.kind) {
      case Matcher::Kind::Range:
        hit = addr && url::inRange(*addr, m.range);
        break;
      case Matcher::Kind::Address:
        hit = addr && *addr == m.addr && portMatches(m);
        break;
      case Matcher::Kind::Domain: {
        const bool suffix = name.size() >= m.host.size() &&
                            name.compare(name.size() - m.host.size(), m.host.size(), m.host) == 0;
        hit = (suffix || (m.matchHost && name == std::string_view(m.host).substr(1))) &&
              portMatches(m);
        break;
      }
    }
    if (hit) return true;
  }
  return false;
}

base::Result<std::optional<url::Url>> ProxyConfig::proxyFor(const url::Url& request) const {
  const std::optional<url::Url>* proxy = nullptr;
  std::string_view defaultPort;
  if (request.scheme == "https") {
    proxy = &httpsProxy_;
    defaultPort = "443";
  } else if (request.scheme == "http") {
    proxy = &httpProxy_;
    defaultPort = "80";
    // A CGI program gets "Proxy:" request headers as HTTP_PROXY, so the value may come from
    // whoever sent the request and must not steer our own requests.
    if (httpProxy_ && cgi_) {
      return {std::nullopt,
              base::Error(
                  "refusing to use HTTP_PROXY value in a CGI environment (REQUEST_METHOD is set)")};
    }
  }
  if (proxy == nullptr || !*proxy) return {std::nullopt, std::nullopt};

  std::string host = request.hostname();
  if (base::Result<std::string> ascii = url::hostToAscii(host); ascii.ok()) host = ascii.value;
  std::string port = request.port();
  if (port.empty()) port = std::string(defaultPort);
  // The bearer key goes to a loopback endpoint itself, in whatever spelling it is named.
  if (url::isLoopbackHost(host) || exempts(host, port)) return {std::nullopt, std::nullopt};
  return {*proxy, std::nullopt};
}

}  // namespace tollcaller::http
