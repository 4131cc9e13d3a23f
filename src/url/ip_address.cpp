/*
 * Reads IPv4 and IPv6 address texts into one 16-byte form, with IPv4 kept as ::ffff:a.b.c.d
 * through mapped, and answers loopback, range and host-name questions from those bytes. parseIp
 * chooses the IPv6 reader when a colon is present. parseIpv4 gathers up to four parts through
 * ipv4Part and packs them. parseIpv6 fills bytes from the left and then opens the gap its "::"
 * stands for. The host-name helpers drop one trailing dot or a "%" zone before the address
 * decides.
 */
#include "url/ip_address.h"

#include <cstdint>

#include "text/ascii.h"

namespace tollcaller::url {
namespace {

constexpr std::string_view localhost = "localhost";

// One part of a loose IPv4 address, as inet_aton reads it; none when it is no number or does
// not fit in 32 bits.
std::optional<uint32_t> ipv4Part(std::string_view s) {
  int radix = 10;
  // "0x" selects hex and a lone leading "0" octal; "0" alone stays decimal, "0x" alone leaves
  // nothing and fails, and "08" fails since 8 is no octal digit.
  if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    const int d = text::hexDigitValue(c);
    if (d < 0 || d >= radix) return std::nullopt;
    v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
    // Checking after every digit keeps v small enough that one more step cannot overflow 64 bits.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

IpAddress mapped(uint32_t v4) {
  IpAddress a{};
  // Bytes 0 to 9 stay zero; the IPv4 value goes big-endian into bytes 12 to 15.
  a[10] = a[11] = 0xFF;
  for (int i = 0; i < 4; ++i)
    a[static_cast<size_t>(12 + i)] = static_cast<unsigned char>(v4 >> (24 - 8 * i));
  return a;
}

// Exactly four decimal parts of at most three digits, as inside an IPv6 address.
bool parseDottedQuad(std::string_view s, unsigned char* out) {
  for (size_t i = 0; i < 4; ++i) {
    const size_t dot = s.find('.');
    const bool lastPart = i == 3;
    // Exactly three dots are needed: a dot after the fourth part, or none before it, fails.
    if (lastPart != (dot == std::string_view::npos)) return false;
    const std::string_view part = s.substr(0, dot);
    const long long v = text::parseDecimal(part, 3);
    // A leading zero is refused, so "01" is not read as 1 or as octal.
    if (v < 0 || v > 255 || (part.size() > 1 && part[0] == '0')) return false;
    out[i] = static_cast<unsigned char>(v);
    if (!lastPart) s.remove_prefix(dot + 1);
  }
  return true;
}

}  // namespace

std::string_view withoutTrailingDot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

std::optional<IpAddress> parseIpv4(std::string_view s) {
  s = withoutTrailingDot(s);
  uint32_t parts[4] = {};
  size_t count = 0;
  for (;;) {
    // A fifth part makes the text no address.
    if (count == 4) return std::nullopt;
    const size_t dot = s.find('.');
    const std::optional<uint32_t> part = ipv4Part(s.substr(0, dot));
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  // Every part but the last is one byte; the last fills the rest.
  uint32_t v = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 255) return std::nullopt;
    v |= parts[i] << (24 - 8 * i);
  }
  const uint32_t last = parts[count - 1];
  // The last part must fit the bytes left: for "127.1" the count is 2, so 1 must stay below 2^24,
  // giving 127.0.0.1. With one part it takes all 32 bits, and the count > 1 test avoids a 32-bit
  // shift.
  if (count > 1 && last >> (8 * (5 - count)) != 0) return std::nullopt;
  return mapped(v | last);
}

std::optional<IpAddress> parseIpv6(std::string_view s) {
  IpAddress out{};
  size_t filled = 0;
  long ellipsis = -1;
  // A leading "::" is an ellipsis at byte 0.
  if (s.substr(0, 2) == "::") {
    ellipsis = 0;
    s.remove_prefix(2);
  }
  while (!s.empty() && filled < 16) {
    size_t len = 0;
    unsigned group = 0;
    // Up to five digits are read so that a five-digit group is seen and refused below.
    while (len < s.size() && len < 5 && text::isHexDigit(s[len])) {
      group = group << 4 | static_cast<unsigned>(text::hexDigitValue(s[len]));
      ++len;
    }
    // A dot turns the rest into a dotted quad; it may start only at byte 12 or after an ellipsis,
    // and it must end the text.
    if (len < s.size() && s[len] == '.') {
      if ((ellipsis < 0 && filled != 12) || filled + 4 > 16) return std::nullopt;
      if (!parseDottedQuad(s, out.data() + filled)) return std::nullopt;
      filled += 4;
      s = {};
      break;
    }
    if (len == 0 || len > 4) return std::nullopt;
    out[filled] = static_cast<unsigned char>(group >> 8);
    out[filled + 1] = static_cast<unsigned char>(group & 0xFF);
    filled += 2;
    s.remove_prefix(len);
    if (s.empty()) break;
    // A lone trailing ":" fails; a second ":" right after one marks the single allowed ellipsis.
    if (s[0] != ':' || s.size() == 1) return std::nullopt;
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return std::nullopt;
      ellipsis = static_cast<long>(filled);
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  // With all 16 bytes filled, an ellipsis would stand for no group, so the text is refused.
  if (filled == 16) return ellipsis < 0 ? std::optional<IpAddress>(out) : std::nullopt;
  if (ellipsis < 0) return std::nullopt;
  const auto at = static_cast<size_t>(ellipsis);
  const size_t gap = 16 - filled;
  // Bytes after the ellipsis move to the end, copied backwards so none is overwritten. For "1::2",
  // bytes 2 and 3 go to 14 and 15, and 2 to 13 are zeroed.
  for (size_t j = filled; j-- > at;) out[j + gap] = out[j];
  for (size_t j = at; j < at + gap; ++j) out[j] = 0;
  return out;
}

std::optional<IpAddress> parseIp(std::string_view s) {
  return s.find(':') == std::string_view::npos ? parseIpv4(s) : parseIpv6(s);
}

bool isMappedIpv4(const IpAddress& a) {
  for (size_t i = 0; i < 10; ++i) {
    if (a[i] != 0) return false;
  }
  return a[10] == 0xFF && a[11] == 0xFF;
}

bool isLoopbackAddress(const IpAddress& a) {
  // The unspecified addresses (0.0.0.0, ::) as a destination reach this machine on Linux and
  // macOS alike, so they are no less local than 127.0.0.1.
  if (isMappedIpv4(a)) {
    // The first byte is 127, or all four bytes are zero.
    return a[12] == 127 || (a[12] == 0 && a[13] == 0 && a[14] == 0 && a[15] == 0);
  }
  for (size_t i = 0; i < 15; ++i) {
    if (a[i] != 0) return false;
  }
  return a[15] == 1 || a[15] == 0;
}

bool samePrefix(const IpAddress& a, const IpAddress& b, int bits) {
  for (size_t i = 0; bits > 0 && i < a.size(); ++i, bits -= 8) {
    // A partial byte keeps its high bits: with 3 bits left the mask is 0xE0.
    const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

std::optional<IpRange> parseIpRange(std::string_view s) {
  const size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view network = s.substr(0, slash);
  const bool v4 = network.find(':') == std::string_view::npos;
  const long long bits = text::parseDecimal(s.substr(slash + 1), 3);
  const std::optional<IpAddress> addr = parseIp(network);
  if (!addr || bits < 0 || bits > (v4 ? 32 : 128)) return std::nullopt;
  // IPv4 prefixes count after the 96 bits of ::ffff:, so "/16" becomes 112.
  return IpRange{*addr, static_cast<int>(v4 ? 96 + bits : bits)};
}

bool inRange(const IpAddress& a, const IpRange& range) {
  // Families must match, so "::/0" does not contain 127.0.0.1.
  return isMappedIpv4(a) == isMappedIpv4(range.network) &&
         samePrefix(a, range.network, range.prefix);
}

std::optional<HostPort> splitHostPort(std::string_view s) {
  // The port follows the last colon; a bracketed host must close just before it.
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
  // After the host is taken, a "[" is allowed only as the first byte and a "]" only as the one the
  // host ended on.
  if (s.find('[', noOpenFrom) != std::string_view::npos) return std::nullopt;
  if (s.find(']', noCloseFrom) != std::string_view::npos) return std::nullopt;
  return HostPort{host, s.substr(colon + 1)};
}

bool isIpv6Host(std::string_view hostname) { return hostname.find(':') != std::string_view::npos; }

std::string_view withoutZone(std::string_view hostname) {
  return hostname.substr(0, hostname.find('%'));
}

std::string authorityHost(std::string_view hostname, bool keepZone) {
  if (!isIpv6Host(hostname)) return std::string(hostname);
  if (!keepZone) return "[" + std::string(withoutZone(hostname)) + "]";
  std::string out = "[";
  for (char c : hostname) {
    if (c == '%') {
      // "%" becomes "%25", the escaped form of the zone separator.
      out += "%25";
    } else {
      out += c;
    }
  }
  return out + "]";
}

std::string addressText(const IpAddress& a) {
  std::string out;
  if (isMappedIpv4(a)) {
    for (size_t i = 12; i < 16; ++i) {
      if (i > 12) out += '.';
      out += std::to_string(a[i]);
    }
    return out;
  }
  constexpr char hex[] = "0123456789abcdef";
  // Each group is written as four lowercase hex digits with no "::" shortening, so ::1 ends in
  // ":0001".
  for (size_t i = 0; i < 16; i += 2) {
    if (i > 0) out += ':';
    for (unsigned char b : {a[i], a[i + 1]}) {
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

bool isLocalhostName(std::string_view name) {
  name = withoutTrailingDot(name);
  if (name.size() < localhost.size()) return false;
  const std::string tail = text::toLowerAscii(name.substr(name.size() - localhost.size()));
  if (tail != localhost) return false;
  // "foo.localhost" matches but "foolocalhost" does not: the name must be whole or come after a
  // dot.
  return name.size() == localhost.size() || name[name.size() - localhost.size() - 1] == '.';
}

bool isLoopbackHost(std::string_view hostname) {
  if (isLocalhostName(hostname)) return true;
  // A zone names an interface; the address before it decides.
  const std::optional<IpAddress> a = parseIp(withoutZone(hostname));
  return a && isLoopbackAddress(*a);
}

std::string connectableHost(std::string_view hostname) {
  if (!isIpv6Host(hostname)) {
    if (const std::optional<IpAddress> a = parseIpv4(hostname)) return addressText(*a);
    if (isLocalhostName(hostname)) return std::string(withoutTrailingDot(hostname));
  }
  return std::string(hostname);
}

}  // namespace tollcaller::url
