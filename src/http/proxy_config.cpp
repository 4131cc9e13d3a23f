#include "http/proxy_config.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "text/ascii.h"
#include "url/rules.h"

namespace tollcaller::http {
namespace {

using Address = std::array<unsigned char, 16>;

std::string firstNonEmptyVariable(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view space = " \t\n\v\f\r";
  const size_t begin = s.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(space) - begin + 1);
}

// Decimal number of at most maxDigits digits; no leading zero unless it is the only digit when
// strict is set. Returns -1 when s is not such a number.
long decimal(std::string_view s, size_t maxDigits, bool strict) {
  if (s.empty() || s.size() > maxDigits) return -1;
  if (strict && s.size() > 1 && s[0] == '0') return -1;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Dotted-decimal IPv4, four bytes into out.
bool parseIpv4(std::string_view s, unsigned char* out) {
  for (size_t i = 0; i < 4; ++i) {
    const size_t dot = s.find('.');
    const bool lastPart = i == 3;
    if (lastPart != (dot == std::string_view::npos)) return false;
    const long v = decimal(s.substr(0, dot), 3, true);
    if (v < 0 || v > 255) return false;
    out[i] = static_cast<unsigned char>(v);
    if (!lastPart) s.remove_prefix(dot + 1);
  }
  return true;
}

// Groups of one to four hex digits with at most one "::" (standing for at least one zero group);
// the last 32 bits may be written in dotted-decimal form.
bool parseIpv6(std::string_view s, Address& out) {
  out.fill(0);
  size_t filled = 0;
  long ellipsis = -1;
  if (s.substr(0, 2) == "::") {
    ellipsis = 0;
    s.remove_prefix(2);
  }
  while (!s.empty() && filled < 16) {
    size_t len = 0;
    unsigned group = 0;
    while (len < s.size() && text::hexDigitValue(s[len]) >= 0) {
      group = (group << 4 | static_cast<unsigned>(text::hexDigitValue(s[len]))) & 0xFFFFFu;
      ++len;
    }
    if (len < s.size() && s[len] == '.') {
      if ((ellipsis < 0 && filled != 12) || filled + 4 > 16) return false;
      if (!parseIpv4(s, out.data() + filled)) return false;
      filled += 4;
      s = {};
      break;
    }
    if (len == 0 || len > 4) return false;
    out[filled] = static_cast<unsigned char>(group >> 8);
    out[filled + 1] = static_cast<unsigned char>(group & 0xFF);
    filled += 2;
    s.remove_prefix(len);
    if (s.empty()) break;
    if (s[0] != ':' || s.size() == 1) return false;
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return false;
      ellipsis = static_cast<long>(filled);
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return false;
  if (filled == 16) return ellipsis < 0;
  if (ellipsis < 0) return false;
  const auto at = static_cast<size_t>(ellipsis);
  const size_t gap = 16 - filled;
  for (size_t j = filled; j-- > at;) out[j + gap] = out[j];
  for (size_t j = at; j < at + gap; ++j) out[j] = 0;
  return true;
}

bool isMappedV4(const Address& a) {
  for (size_t i = 0; i < 10; ++i) {
    if (a[i] != 0) return false;
  }
  return a[10] == 0xFF && a[11] == 0xFF;
}

// An IPv4 or IPv6 address (no zone), kept in the 16-byte form: IPv4 as ::ffff:a.b.c.d, so that
// the two spellings of an IPv4 address compare equal.
bool parseIp(std::string_view s, Address& out) {
  out.fill(0);
  if (s.find(':') == std::string_view::npos) {
    out[10] = out[11] = 0xFF;
    return parseIpv4(s, out.data() + 12);
  }
  return parseIpv6(s, out);
}

bool isLoopback(const Address& a) {
  if (isMappedV4(a)) return a[12] == 127;
  for (size_t i = 0; i < 15; ++i) {
    if (a[i] != 0) return false;
  }
  return a[15] == 1;
}

bool samePrefix(const Address& a, const Address& b, int bits) {
  for (size_t i = 0; bits > 0; ++i, bits -= 8) {
    const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

struct HostPort {
  std::string_view host, port;
};

// "host:port" or "[host]:port", the port after the last ":"; nothing for a text without a port,
// with stray brackets or with a colon too many.
std::optional<HostPort> splitHostPort(std::string_view s) {
  const size_t colon = s.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host;
  size_t noOpenFrom = 0;
  size_t noCloseFrom = 0;
  if (s[0] == '[') {
    const size_t close = s.find(']');
    if (close == std::string_view::npos || close + 1 != colon) return std::nullopt;
    host = s.substr(1, close - 1);
    noOpenFrom = 1;
    noCloseFrom = close + 1;
  } else {
    host = s.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (s.find('[', noOpenFrom) != std::string_view::npos) return std::nullopt;
  if (s.find(']', noCloseFrom) != std::string_view::npos) return std::nullopt;
  return HostPort{host, s.substr(colon + 1)};
}

// Whether the value begins with a scheme: letters, digits, "+", "-" or "." after a first letter,
// then ":". What follows the colon tells a scheme from the usual ways of writing an address
// without one: "host:port" (digits only, up to the end or a "/") and "user:password@host" (an
// "@" before any "/").
bool namesScheme(std::string_view value) {
  size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (!url::isSchemeChar(c, i == 0)) break;
    ++i;
  }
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
  Result<url::Url> parsed = url::parse(withScheme ? value : "http://" + value);
  if (!parsed.ok() || parsed.value.host.empty()) return std::nullopt;
  const url::Url& u = parsed.value;
  if (!withScheme && ((!u.path.empty() && u.path != "/") || !u.rawQuery.empty() ||
                      u.forceQuery || value.find('#') != std::string::npos)) {
    return std::nullopt;
  }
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
    const std::string entry = text::toLowerAscii(trimSpace(rest.substr(0, comma)));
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
  Address addr{};
  if (const size_t slash = entry.find('/'); slash != std::string_view::npos) {
    const std::string_view network = entry.substr(0, slash);
    const bool v4 = network.find(':') == std::string_view::npos;
    const long bits = decimal(entry.substr(slash + 1), 3, false);
    if (parseIp(network, addr) && bits >= 0 && bits <= (v4 ? 32 : 128)) {
      m.kind = Matcher::Kind::Range;
      m.family = v4 ? 4 : 6;
      // Kept in the 16-byte form, where an IPv4 prefix starts after the 96 bits of ::ffff:.
      m.prefix = static_cast<int>(v4 ? 96 + bits : bits);
      std::copy(addr.begin(), addr.end(), m.addr);
      return m;
    }
  }
  std::string_view host = entry;
  if (std::optional<HostPort> split = splitHostPort(entry)) {
    if (split->host.empty()) return std::nullopt;
    host = split->host;
    m.port = std::string(split->port);
  }
  if (parseIp(host, addr)) {
    m.kind = Matcher::Kind::Address;
    m.family = isMappedV4(addr) ? 4 : 6;
    m.host = std::string(host);
    std::copy(addr.begin(), addr.end(), m.addr);
    return m;
  }
  std::string domain(host);
  if (domain.compare(0, 2, "*.") == 0) domain.erase(0, 1);
  if (domain[0] != '.') {
    m.matchHost = true;
    domain.insert(0, 1, '.');
  }
  if (Result<std::string> ascii = url::hostToAscii(domain); ascii.ok()) domain = ascii.value;
  m.kind = Matcher::Kind::Domain;
  m.host = std::move(domain);
  return m;
}

Result<std::optional<url::Url>> ProxyConfig::proxyFor(const url::Url& request) const {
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
      return {
          std::nullopt,
          Error("refusing to use HTTP_PROXY value in a CGI environment (REQUEST_METHOD is set)")};
    }
  }
  if (proxy == nullptr || !*proxy) return {std::nullopt, std::nullopt};

  std::string host = request.hostname();
  if (Result<std::string> ascii = url::hostToAscii(host); ascii.ok()) host = ascii.value;
  std::string port = request.port();
  if (port.empty()) port = std::string(defaultPort);

  const std::optional<url::Url> direct;
  if (host == "localhost") return {direct, std::nullopt};
  Address addr{};
  const bool isIp = parseIp(host, addr);
  if (isIp && isLoopback(addr)) return {direct, std::nullopt};
  if (matchAll_) return {direct, std::nullopt};

  const std::string name = text::toLowerAscii(trimSpace(host));
  const auto portMatches = [&port](const Matcher& m) { return m.port.empty() || m.port == port; };
  for (const Matcher& m : matchers_) {
    bool hit = false;
    switch (m.kind) {
      case Matcher::Kind::Range: {
        Address net{};
        std::copy(std::begin(m.addr), std::end(m.addr), net.begin());
        hit = isIp && isMappedV4(addr) == isMappedV4(net) && samePrefix(addr, net, m.prefix);
        break;
      }
      case Matcher::Kind::Address:
        hit = isIp && std::equal(addr.begin(), addr.end(), std::begin(m.addr)) && portMatches(m);
        break;
      case Matcher::Kind::Domain: {
        const bool suffix = name.size() >= m.host.size() &&
                            name.compare(name.size() - m.host.size(), m.host.size(), m.host) == 0;
        hit = (suffix || (m.matchHost && name == std::string_view(m.host).substr(1))) &&
              portMatches(m);
        break;
      }
    }
    if (hit) return {direct, std::nullopt};
  }
  return {*proxy, std::nullopt};
}

}  // namespace tollcaller::http
