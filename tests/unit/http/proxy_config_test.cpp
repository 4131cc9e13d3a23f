/*
 * Tests ProxyConfig's choice of a proxy for a request URL, and ProxyEnvironment's reading of the
 * process variables. choose parses the request, builds a ProxyConfig for the row and turns the
 * result into one string: the proxy URL, "direct", or "error: " and the message. Each table row is
 * therefore an environment, a request and the expected text. The rows cover which variable serves
 * which scheme, how proxy values parse, loopback bypass, the CGI guard and NO_PROXY matching. The
 * last test sets real variables through ScopedEnvironment, which restores them at its end.
 */
#include "http/proxy_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tollcaller::http {
namespace {

// Only plain-http requests with an HTTP proxy set hit this error; the cgi row for https and the
// HTTPS-only cgi rows are decided as usual.
const char* const cgiError =
    "error: refusing to use HTTP_PROXY value in a CGI environment (REQUEST_METHOD is set)";

// "direct", the proxy URL, or "error: " and the message.
std::string choose(const ProxyEnvironment& env, const std::string& request) {
  base::Result<url::Url> target = url::parse(request);
  // A request that does not parse gets its own prefix, so it cannot pass for a proxy decision.
  if (!target.ok()) return "bad request URL: " + target.error->message();
  base::Result<std::optional<url::Url>> r = ProxyConfig(env).proxyFor(target.value);
  if (!r.ok()) return "error: " + r.error->message();
  return r.value ? r.value->string() : "direct";
}

// Sets only the plain-HTTP proxy and NO_PROXY; the other fields keep their defaults.
ProxyEnvironment httpVia(std::string proxy, std::string noProxy = "") {
  ProxyEnvironment env;
  env.httpProxy = std::move(proxy);
  env.noProxy = std::move(noProxy);
  return env;
}

ProxyEnvironment httpsVia(std::string proxy, std::string noProxy = "") {
  ProxyEnvironment env;
  env.httpsProxy = std::move(proxy);
  env.noProxy = std::move(noProxy);
  return env;
}

TEST(ProxyConfig, ChoiceByEnvironmentAndRequest) {
  // cgi pairs the CGI flag with a plain-HTTP proxy; cgiHttpsOnly has only an HTTPS proxy, which
  // the guard leaves alone.
  ProxyEnvironment cgi = httpVia("proxy:3128");
  cgi.cgi = true;
  ProxyEnvironment cgiHttpsOnly = httpsVia("https://sp:8443");
  cgiHttpsOnly.cgi = true;
  ProxyEnvironment both = httpVia("hp:1");
  both.httpsProxy = "sp:2";

  // Each row is decided on its own: choose builds a new ProxyConfig from that row's environment.
  struct Case {
    ProxyEnvironment env;
    std::string request, chosen;
  };
  const Case cases[] = {
      // Which variable serves which scheme; values without a scheme are plain-HTTP proxies.
      {httpVia("proxy:3128"), "http://example.com/", "http://proxy:3128"},
      {httpVia("proxy:3128"), "HTTP://example.com/", "http://proxy:3128"},
      {httpVia("proxy:3128"), "https://example.com/", "direct"},
      {httpsVia("https://sp:8443"), "https://example.com/", "https://sp:8443"},
      {httpsVia("https://sp:8443"), "http://example.com/", "direct"},
      {both, "https://example.com/", "http://sp:2"},
      {both, "ftp://example.com/", "direct"},
      {httpVia("127.0.0.1:3128"), "http://example.com/", "http://127.0.0.1:3128"},
      {httpVia("localhost:3128"), "http://example.com/", "http://localhost:3128"},
      {httpVia("socks5://s:1080"), "http://example.com/", "socks5://s:1080"},
      {httpVia("http://u:p@proxy"), "http://example.com/", "http://u:p@proxy"},
      {httpVia("proxy host"), "http://example.com/", "direct"},  // never parses: ignored
      // A proxy named by an international host name is reached by its ASCII form.
      {httpVia("B\xc3\x9c"
               "CHER.example:3128"),
       "http://example.com/", "http://xn--bcher-kva.example:3128"},
      {httpsVia("https://u:p@b\xc3\xbc"
                "cher.example"),
       "https://example.com/", "https://u:p@xn--bcher-kva.example"},
      // A value with a scheme is read once as it stands: one that does not parse, or has no
      // host, is ignored rather than read again with "http://" in front (which would make a
      // proxy named after its scheme).
      {httpVia("http://pu:pp@127.0.0.1:3128 "), "http://example.com/", "direct"},
      {httpVia("http://proxy:3128\t"), "http://example.com/", "direct"},
      {httpVia("http:/proxy:3128"), "http://example.com/", "direct"},
      {httpVia("http:proxy"), "http://example.com/", "direct"},
      {httpVia("https://"), "http://example.com/", "direct"},
      {httpVia("http://proxy:port"), "http://example.com/", "direct"},
      {httpVia("proxy:3128/"), "http://example.com/", "http://proxy:3128/"},
      {httpVia("pu:pp@proxy:3128"), "http://example.com/", "http://pu:pp@proxy:3128"},
      // without a scheme, only an address: not a scheme that lost its colon
      {httpVia("http//proxy:3128"), "http://example.com/", "direct"},
      {httpVia("proxy:3128/x"), "http://example.com/", "direct"},
      {httpVia("http:"), "http://example.com/", "direct"},
      {httpVia(""), "http://example.com/", "direct"},
      // Loopback names and addresses are always reached directly.
      {httpVia("proxy:3128"), "http://localhost:8787/v1", "direct"},
      {httpVia("proxy:3128"), "http://127.0.0.1:8787/v1", "direct"},
      {httpVia("proxy:3128"), "http://127.200.0.9/", "direct"},
      {httpVia("proxy:3128"), "http://[::1]:8787/", "direct"},
      {httpVia("proxy:3128"), "http://[::ffff:127.0.0.1]/", "direct"},
      {httpVia("proxy:3128"), "http://[0:0:0:0:0:0:0:1]/", "direct"},
      {httpVia("proxy:3128"), "http://[::0:1]/", "direct"},
      {httpVia("proxy:3128"), "http://[0::1:0]/", "http://proxy:3128"},
      // ...in every spelling a resolver takes for them (the list is url::isLoopbackHost's).
      {httpVia("proxy:3128"), "http://LOCALHOST:8787/", "direct"},
      {httpVia("proxy:3128"), "http://localhost.:8787/", "direct"},
      {httpVia("proxy:3128"), "http://sub.localhost/", "direct"},
      {httpVia("proxy:3128"), "http://127.1/", "direct"},
      {httpVia("proxy:3128"), "http://0x7f.0.0.1/", "direct"},
      {httpVia("proxy:3128"), "http://2130706433/", "direct"},
      {httpVia("proxy:3128"), "http://127.0.0.01/", "direct"},
      {httpVia("proxy:3128"), "http://127.0.0.1./", "direct"},
      {httpsVia("s:1"), "https://0177.0.0.1/", "direct"},
      {httpVia("proxy:3128"), "http://[::1%25lo]/", "direct"},
      {httpVia("proxy:3128"), "http://128.0.0.1/", "http://proxy:3128"},
      {httpVia("proxy:3128"), "http://0x80.0.0.1/", "http://proxy:3128"},
      {httpVia("proxy:3128"), "http://localhost.example/", "http://proxy:3128"},
      // The CGI guard comes first, loopback included; it concerns the HTTP proxy only.
      {cgi, "http://127.0.0.1:8787/v1", cgiError},
      {cgi, "http://example.com/", cgiError},
      {cgi, "https://example.com/", "direct"},
      {cgiHttpsOnly, "https://example.com/", "https://sp:8443"},
      {cgiHttpsOnly, "http://example.com/", "direct"},
      // NO_PROXY: everything, domains with and without their own host, "*." spelling.
      {httpVia("p:1", "*"), "http://example.com/", "direct"},
      {httpVia("p:1", "a.org, *"), "http://example.com/", "direct"},
      {httpVia("p:1", "example.com"), "http://example.com/", "direct"},
      {httpVia("p:1", "example.com"), "http://a.b.example.com/", "direct"},
      {httpVia("p:1", "example.com"), "http://notexample.com/", "http://p:1"},
      {httpVia("p:1", ".example.com"), "http://example.com/", "http://p:1"},
      {httpVia("p:1", ".example.com"), "http://a.example.com/", "direct"},
      {httpVia("p:1", "*.example.com"), "http://example.com/", "http://p:1"},
      {httpVia("p:1", "*.example.com"), "http://a.example.com/", "direct"},
      {httpVia("p:1", " Example.COM , ,foo.org"), "http://EXAMPLE.com/", "direct"},
      {httpVia("p:1", " Example.COM , ,foo.org"), "http://x.foo.org/", "direct"},
      {httpVia("p:1",
               "b\xc3\xbc"
               "cher.example"),
       "http://xn--bcher-kva.example/", "direct"},
      {httpVia("p:1", "xn--bcher-kva.example"),
       "http://b\xc3\xbc"
       "cher.example/",
       "direct"},
      // Ports: the request's default port counts; an entry without host is skipped.
      {httpVia("p:1", "example.com:8080"), "http://example.com:8080/", "direct"},
      {httpVia("p:1", "example.com:8080"), "http://example.com/", "http://p:1"},
      {httpVia("p:1", "example.com:80"), "http://example.com/", "direct"},
      {httpsVia("s:1", "example.com:443"), "https://example.com/", "direct"},
      {httpVia("p:1", ":8080"), "http://example.com:8080/", "http://p:1"},
      // Addresses and ranges match IP hosts only, IPv4 and IPv6.
      {httpVia("p:1", "10.0.0.0/8"), "http://10.1.2.3/", "direct"},
      {httpVia("p:1", "10.0.0.0/8"), "http://11.0.0.1/", "http://p:1"},
      {httpVia("p:1", "10.0.0.0/8"), "http://[::ffff:10.9.9.9]/", "direct"},
      {httpVia("p:1", "0.0.0.0/0"), "http://[2001:db8::1]/", "http://p:1"},
      {httpVia("p:1", "::ffff:10.0.0.0/104"), "http://10.1.2.3/", "direct"},
      {httpVia("p:1", "10.0.0.0/33"), "http://10.1.2.3/", "http://p:1"},
      {httpVia("p:1", "2001:db8::/32"), "http://[2001:db8:0:1::5]/", "direct"},
      {httpVia("p:1", "2001:db8::/32"), "http://[2001:db9::1]/", "http://p:1"},
      {httpVia("p:1", "192.168.1.1"), "http://192.168.1.1:9/", "direct"},
      // One address, or one name, in any spelling.
      {httpVia("p:1", "192.168.1.1"), "http://192.168.257/", "direct"},
      {httpVia("p:1", "0xc0a80101"), "http://192.168.1.1/", "direct"},
      {httpVia("p:1", "10.0.0.0/8"), "http://10.258/", "direct"},
      {httpVia("p:1", "example.com"), "http://a.Example.COM./", "direct"},
      {httpVia("p:1", "example.com."), "http://example.com/", "direct"},
      {httpVia("p:1", "192.168.1.1:8080"), "http://192.168.1.1:8080/", "direct"},
      {httpVia("p:1", "192.168.1.1:8080"), "http://192.168.1.1/", "http://p:1"},
      {httpVia("p:1", "192.168.1.1"), "http://example.com/", "http://p:1"},
      {httpVia("p:1", "::ffff:192.168.1.1"), "http://192.168.1.1/", "direct"},
      {httpVia("p:1", "2001:db8::1"), "http://[2001:db8::1]/", "direct"},
      {httpVia("p:1", "2001:DB8:0::1"), "http://[2001:db8::1]/", "direct"},
      {httpsVia("s:1", "[2001:db8::1]:443"), "https://[2001:db8::1]/", "direct"},
      {httpsVia("s:1", "[2001:db8::1]:443"), "https://[2001:db8::1]:444/", "http://s:1"},
  };
  // The message names both proxy values and NO_PROXY, so a failing row can be found without an
  // index.
  for (const Case& c : cases) {
    EXPECT_EQ(choose(c.env, c.request), c.chosen)
        << c.request << " via " << c.env.httpProxy << "|" << c.env.httpsProxy
        << " no_proxy=" << c.env.noProxy;
  }
}

// Sets variables for one test and puts the previous values back.
class ScopedEnvironment {
 public:
  // Records the variable's value, or that it was unset, before changing it; a nullptr value unsets
  // it. A name set twice is recorded twice, and the destructor's reverse walk lets the first
  // record, the value before the test, win.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // Only the name pointer is kept, so it must outlive this object; the callers pass literals.
    saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->wasSet) {
        setenv(it->name, it->value.c_str(), 1);
      } else {
        unsetenv(it->name);
      }
    }
  }

 private:
  struct Saved {
    const char* name;
    bool wasSet;
    std::string value;
  };
  std::vector<Saved> saved_;
};

// For each pair, fromProcess takes the upper-case variable unless it is empty, then the lower-case
// one. REQUEST_METHOD set to GET marks a CGI process; an empty one does not.
TEST(ProxyEnvironment, FirstNonEmptyOfUpperAndLowerCase) {
  ScopedEnvironment env;
  // The empty HTTP_PROXY is passed over, so the lower-case value is read.
  env.set("HTTP_PROXY", "");
  env.set("http_proxy", "lower:1");
  env.set("HTTPS_PROXY", "upper:2");
  env.set("https_proxy", "lower:2");
  env.set("NO_PROXY", nullptr);
  env.set("no_proxy", "a.example");
  env.set("REQUEST_METHOD", "GET");
  ProxyEnvironment read = ProxyEnvironment::fromProcess();
  EXPECT_EQ(read.httpProxy, "lower:1");
  EXPECT_EQ(read.httpsProxy, "upper:2");
  EXPECT_EQ(read.noProxy, "a.example");
  EXPECT_TRUE(read.cgi);

  // With HTTP_PROXY empty and http_proxy now unset, the HTTP proxy reads as empty.
  env.set("REQUEST_METHOD", "");
  env.set("http_proxy", nullptr);
  read = ProxyEnvironment::fromProcess();
  EXPECT_EQ(read.httpProxy, "");
  EXPECT_FALSE(read.cgi);
}

}  // namespace
}  // namespace tollcaller::http
