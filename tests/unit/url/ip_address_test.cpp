#include "url/ip_address.h"

#include <gtest/gtest.h>

#include <string>

namespace tollcaller::url {
namespace {

// The address as text, or "none".
std::string read(std::string_view s) {
  const std::optional<IpAddress> a = parseIp(s);
  return a ? addressText(*a) : "none";
}

TEST(IpAddress, Ipv4InEveryFormAResolverTakes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"127.1", "127.0.0.1"},
      {"127.0.1", "127.0.0.1"},
      {"0x7f.0.0.1", "127.0.0.1"},
      {"0X7F.0.0.1", "127.0.0.1"},
      {"0x7f000001", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},
      {"017700000001", "127.0.0.1"},
      {"127.000.000.001", "127.0.0.1"},
      {"127.0.0.1.", "127.0.0.1"},
      {"10.1.65535", "10.1.255.255"},
      {"4294967295", "255.255.255.255"},
      {"0", "0.0.0.0"},
      // Not addresses: too large a part, a digit outside its radix, empty parts, five parts.
      {"4294967296", "none"},
      {"256.0.0.1", "none"},
      {"1.2.65536", "none"},
      {"127.0.0.256", "none"},
      {"08.0.0.1", "none"},
      {"0x", "none"},
      {"0xg", "none"},
      {"127..1", "none"},
      {"127.0.0.1..", "none"},
      {".127.0.0.1", "none"},
      {"1.2.3.4.5", "none"},
      {"", "none"},
      {"localhost", "none"},
      {"127.0.0.1x", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.in), c.out) << c.in;
}

TEST(IpAddress, Ipv6) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"::1", "0000:0000:0000:0000:0000:0000:0000:0001"},
      {"0:0:0:0:0:0:0:1", "0000:0000:0000:0000:0000:0000:0000:0001"},
      {"2001:DB8::1", "2001:0db8:0000:0000:0000:0000:0000:0001"},
      {"::ffff:127.0.0.1", "127.0.0.1"},  // the IPv4 form of a mapped address
      {"::ffff:7f00:1", "127.0.0.1"},
      {"::", "0000:0000:0000:0000:0000:0000:0000:0000"},
      // Inside IPv6 only the four decimal parts of RFC 4291 count.
      {"::ffff:127.1", "none"},
      {"::ffff:0x7f.0.0.1", "none"},
      {"1::2::3", "none"},
      {"12345::1", "none"},
      {"1:2:3:4:5:6:7:8:9", "none"},
      {":1", "none"},
      {"1:", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.in), c.out) << c.in;
}

TEST(IpAddress, LoopbackHostsInEverySpelling) {
  const char* const loopback[] = {
      "localhost",
      "LOCALHOST",
      "LocalHost",
      "localhost.",
      "sub.localhost",
      "a.b.LOCALHOST.",
      "127.0.0.1",
      "127.1",
      "127.0.1",
      "0x7f.0.0.1",
      "0x7f000001",
      "2130706433",
      "0177.0.0.1",
      "127.000.000.001",
      "127.0.0.1.",
      "127.255.255.254",
      "::1",
      "0:0:0:0:0:0:0:1",
      "::ffff:127.0.0.1",
      "::ffff:127.9.8.7",
      "::1%lo",
      "0.0.0.0",
      "0",
      "0x0",
      "::",
      "::ffff:0.0.0.0",
  };
  for (const char* host : loopback) EXPECT_TRUE(isLoopbackHost(host)) << host;
  const char* const elsewhere[] = {
      "localhost.example", "xlocalhost", "localhost..", "128.0.0.1",   "126.255.255.255",
      "0x80.0.0.1",        "2147483648", "::2",         "::127.0.0.1", "::ffff:128.0.0.1",
      "example.com",       "",           "0.0.0.1",     "::2:0",
  };
  for (const char* host : elsewhere) EXPECT_FALSE(isLoopbackHost(host)) << host;
}

TEST(IpAddress, ConnectableHost) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"0x7f.0.0.1", "127.0.0.1"},
      {"127.0.0.1.", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"10.1", "10.0.0.1"},
      {"localhost.", "localhost"},
      {"Sub.LocalHost.", "Sub.LocalHost"},
      {"example.com.", "example.com."},  // a name the resolver is asked about, as written
      {"::1", "::1"},
      {"example.com", "example.com"},
  };
  for (const Case& c : cases) EXPECT_EQ(connectableHost(c.in), c.out) << c.in;
}

TEST(IpAddress, Ranges) {
  struct Case {
    const char* range;
    const char* address;
    bool in;
  };
  const Case cases[] = {
      {"10.0.0.0/8", "10.255.0.1", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"10.1/16", "10.0.3.4", true},  // the network in any spelling parseIp takes
      {"0.0.0.0/0", "192.0.2.1", true},
      {"0.0.0.0/0", "::1", false},  // a range of one family holds none of the other
      {"::/0", "127.0.0.1", false},
      {"fe80::/10", "febf::1", true},
      {"fe80::/10", "fec0::1", false},
      {"192.0.2.1/032", "192.0.2.1", true},
  };
  for (const Case& c : cases) {
    const std::optional<IpRange> r = parseIpRange(c.range);
    ASSERT_TRUE(r) << c.range;
    EXPECT_EQ(inRange(*parseIp(c.address), *r), c.in) << c.range << " " << c.address;
  }
  for (const char* bad : {"10.0.0.0", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/-1",
                          "example.com/8", "10.0.0.0/8/8", "10.0.0.0/1000"}) {
    EXPECT_FALSE(parseIpRange(bad)) << bad;
  }
}

TEST(IpAddress, HostAndPort) {
  struct Case {
    const char* in;
    const char* host;  // nullptr: no split
    const char* port;
  };
  const Case cases[] = {
      {"example.com:8080", "example.com", "8080"},
      {"[::1]:443", "::1", "443"},
      {"example.com:", "example.com", ""},
      {":80", "", "80"},
      {"example.com", nullptr, nullptr},
      {"::1", nullptr, nullptr},
      {"[::1]", nullptr, nullptr},
      {"[::1]x:80", nullptr, nullptr},
      {"a]:80", nullptr, nullptr},
      {"[a]:8]0", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<HostPort> hp = splitHostPort(c.in);
    ASSERT_EQ(hp.has_value(), c.host != nullptr) << c.in;
    if (!hp) continue;
    EXPECT_EQ(hp->host, c.host) << c.in;
    EXPECT_EQ(hp->port, c.port) << c.in;
  }
}

TEST(IpAddress, AuthorityHost) {
  struct Case {
    const char* in;
    const char* withZone;
    const char* withoutZone;
  };
  const Case cases[] = {
      {"fe80::1%eth0", "[fe80::1%25eth0]", "[fe80::1]"},
      {"::1", "[::1]", "[::1]"},
      {"example.com", "example.com", "example.com"},
      {"127.1", "127.1", "127.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(authorityHost(c.in, true), c.withZone) << c.in;
    EXPECT_EQ(authorityHost(c.in, false), c.withoutZone) << c.in;
  }
  EXPECT_TRUE(isIpv6Host("fe80::1%eth0"));
  EXPECT_FALSE(isIpv6Host("example.com"));
  EXPECT_EQ(withoutZone("fe80::1%eth0"), "fe80::1");
  EXPECT_EQ(withoutTrailingDot("example.com."), "example.com");
  EXPECT_EQ(withoutTrailingDot("example.com"), "example.com");
}

}  // namespace
}  // namespace tollcaller::url
