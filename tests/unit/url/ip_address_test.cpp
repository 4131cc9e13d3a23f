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
      "localhost",       "LOCALHOST",  "LocalHost",       "localhost.",       "sub.localhost",
      "a.b.LOCALHOST.",  "127.0.0.1",  "127.1",           "127.0.1",          "0x7f.0.0.1",
      "0x7f000001",      "2130706433", "0177.0.0.1",      "127.000.000.001",  "127.0.0.1.",
      "127.255.255.254", "::1",        "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1", "::ffff:127.9.8.7",
      "::1%lo",
  };
  for (const char* host : loopback) EXPECT_TRUE(isLoopbackHost(host)) << host;
  const char* const elsewhere[] = {
      "localhost.example", "xlocalhost",       "localhost..", "128.0.0.1",
      "126.255.255.255",   "0x80.0.0.1",       "2147483648",  "::2",
      "::127.0.0.1",       "::ffff:128.0.0.1", "example.com", "",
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

}  // namespace
}  // namespace tollcaller::url
