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

// 127.0.0.0/8 (also as ::ffff:127.x.y.z) and ::1.
bool isLoopbackAddress(const IpAddress& a);

// Whether the first `bits` bits of the two addresses agree.
bool samePrefix(const IpAddress& a, const IpAddress& b, int bits);

// An IPv4 address in dotted-decimal form, an IPv6 one in full hexadecimal groups.
std::string addressText(const IpAddress& a);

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
