// Proxy choice: which proxy, if any, a request URL goes through, decided here from the
// environment so that libcurl's own reading of it never applies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "url/ip_address.h"
#include "url/url.h"

namespace tollcaller::http {

// The proxy variables as read from the environment (the first non-empty of the upper and the
// lower case name), and whether the process runs as a CGI program (REQUEST_METHOD not empty).
struct ProxyEnvironment {
  std::string httpProxy;   // HTTP_PROXY, else http_proxy
  std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
  std::string noProxy;     // NO_PROXY, else no_proxy
  bool cgi = false;

  static ProxyEnvironment fromProcess();
};

class ProxyConfig {
 public:
  explicit ProxyConfig(const ProxyEnvironment& env);

  // The proxy for a request: no value means a direct connection. A proxy value without a scheme
  // is a plain-HTTP proxy; a value that does not parse is ignored. Loopback names and addresses,
  // in every spelling (url::isLoopbackHost), and NO_PROXY matches (host names, domains, addresses,
  // CIDR ranges, optional ports, "*") go direct. In a CGI environment with an HTTP proxy
  // configured, every "http" request is an error (this test comes before the loopback and NO_PROXY
  // tests).
  base::Result<std::optional<url::Url>> proxyFor(const url::Url& request) const;

 private:
  // One NO_PROXY entry: a domain (with or without its own host), an address or a CIDR range,
  // each with an optional port.
  struct Matcher {
    enum class Kind { Domain, Address, Range } kind = Kind::Domain;
    std::string host;        // Domain: ".example.com", lower case, without a trailing dot
    bool matchHost = false;  // Domain: "example.com" itself matches too
    std::string port;        // empty: any port
    url::IpAddress addr{};   // Address
    url::IpRange range{};    // Range
  };

  // The matcher for one trimmed, lower-cased NO_PROXY entry other than "*"; none for an entry
  // that is empty or has an empty host before its port.
  static std::optional<Matcher> readNoProxyEntry(std::string_view entry);
  // Whether NO_PROXY sends a request to this ASCII host (no brackets) and port directly.
  bool exempts(std::string_view host, std::string_view port) const;

  std::optional<url::Url> httpProxy_;
  std::optional<url::Url> httpsProxy_;
  bool cgi_ = false;
  bool matchAll_ = false;
  std::vector<Matcher> matchers_;
};

}  // namespace tollcaller::http
