// IP addresses as host names spell them, and which hosts are this machine's loopback: one
// reading for the proxy choice, the NO_PROXY entries, the redirect rules and the address the
// transport connects to, so that no spelling of an address is loopback for one and not another.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tollcaller::url {

// The 16-byte form; an IPv4 address is kept as ::ffff:a.b.c.d, so that both spellings of one
// IPv4 address compare equal.
using IpAddress = std::array<unsigned char, 16>;

// IPv4 in every form the system's resolvers take for an address (inet_aton): one to four
// parts, each decimal, octal (a leading "0") or hexadecimal ("0x"), the last one filling the
// bytes that are left ("127.1", "0x7f.0.0.1", "2130706433", "0177.0.0.1"), and at most one
// trailing dot, which names the same address ("127.0.0.1.").
std::optional<IpAddress> parseIpv4(std::string_view s);

// IPv6: groups of one to four hex digits with at most one "::", the last 32 bits possibly in
// dotted-decimal form (four decimal parts only, as RFC 4291 writes them). No zone, no brackets.
std::optional<IpAddress> parseIpv6(std::string_view s);

// IPv6 when the text holds a ":", IPv4 otherwise.
std::optional<IpAddress> parseIp(std::string_view s);

bool isMappedIpv4(const IpAddress& a);

// 127.0.0.0/8 (also as ::ffff:127.x.y.z) and ::1, and the unspecified 0.0.0.0 and ::, which
// reach this machine when connected to.
bool isLoopbackAddress(const IpAddress& a);

// Whether the first `bits` bits of the two addresses agree.
bool samePrefix(const IpAddress& a, const IpAddress& b, int bits);

// A range of addresses ("192.168.0.0/16", "fe80::/10"), its prefix counted in the 16-byte form,
// where an IPv4 prefix starts after the 96 bits of ::ffff:.
struct IpRange {
  IpAddress network{};
  int prefix = 0;
};

// "<address>/<bits>": an address as parseIp reads it and up to 32 bits for IPv4 (no ":" in the
// address), up to 128 for IPv6; none for any other text.
std::optional<IpRange> parseIpRange(std::string_view s);

// Whether a is of the range's family and its prefix is the range's.
bool inRange(const IpAddress& a, const IpRange& range);

// An IPv4 address in dotted-decimal form, an IPv6 one in full hexadecimal groups.
std::string addressText(const IpAddress& a);

// A host and port as "host:port" or "[host]:port" write them, the port after the last ":".
struct HostPort {
  std::string_view host;  // without the brackets
  std::string_view port;
};
// None for a text without a port, with stray brackets or with a colon too many.
std::optional<HostPort> splitHostPort(std::string_view s);

// A name with one trailing dot is the same name: the name without it.
std::string_view withoutTrailingDot(std::string_view name);

// Whether a host name (without brackets) is an IPv6 address: it holds a ":", as no name does.
bool isIpv6Host(std::string_view hostname);
// The host name without its zone ("%" and the name of one of this machine's interfaces).
std::string_view withoutZone(std::string_view hostname);
// The host as a URL's authority writes it: an IPv6 address in brackets, its zone escaped ("%25")
// when keepZone and left out otherwise; any other host unchanged.
std::string authorityHost(std::string_view hostname, bool keepZone);

// "localhost" and every name under it (RFC 6761), in any letter case, with or without one
// trailing dot.
bool isLocalhostName(std::string_view name);

// A host name (without port, brackets or zone are allowed) that names this machine's loopback:
// a localhost name or a loopback address in any of the spellings above.
bool isLoopbackHost(std::string_view hostname);

// The host as the transport should be given it: an IPv4 address in any spelling as dotted
// decimal, and a loopback name without its trailing dot (which no resolver is asked about);
// every other host unchanged.
std::string connectableHost(std::string_view hostname);

}  // namespace tollcaller::url
