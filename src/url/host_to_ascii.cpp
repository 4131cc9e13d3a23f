// The ASCII form of international host names: each label holding non-ASCII characters becomes
// "xn--" and its punycode (RFC 3492), as name resolution and the "Host" field need.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "text/fold_case.h"
#include "text/quote.h"
#include "text/utf8.h"
#include "url/url.h"

namespace tollcaller::url {
namespace {

constexpr uint32_t base = 36;
constexpr uint32_t tMin = 1;
constexpr uint32_t tMax = 26;
constexpr uint32_t skew = 38;
constexpr uint32_t damp = 700;
constexpr uint32_t initialBias = 72;
constexpr uint32_t initialN = 0x80;

char digitChar(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

uint32_t adapt(uint32_t delta, uint32_t points, bool firstTime) {
  delta = firstTime ? delta / damp : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((base - tMin) * tMax) / 2) {
    delta /= base - tMin;
    k += base;
  }
  return k + (base - tMin + 1) * delta / (delta + skew);
}

// Punycode of a sequence of code points; false when a counter would overflow.
bool punycode(const std::vector<char32_t>& input, std::string& out) {
  uint32_t handled = 0;
  for (char32_t c : input) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++handled;
    }
  }
  const uint32_t basic = handled;
  if (basic > 0) out += '-';

  uint32_t n = initialN;
  uint32_t delta = 0;
  uint32_t bias = initialBias;
  const auto total = static_cast<uint32_t>(input.size());
  while (handled < total) {
    uint32_t m = UINT32_MAX;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    if ((m - n) > (UINT32_MAX - delta) / (handled + 1)) return false;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return false;
      if (c != n) continue;
      uint32_t q = delta;
      for (uint32_t k = base;; k += base) {
        const uint32_t t = k <= bias ? tMin : (k >= bias + tMax ? tMax : k - bias);
        if (q < t) break;
        out += digitChar(t + (q - t) % (base - t));
        q = (q - t) / (base - t);
      }
      out += digitChar(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return true;
}

base::MaybeError appendLabel(std::string_view label, std::string& out) {
  const bool ascii =
      std::all_of(label.begin(), label.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) {
    out.append(label);
    return std::nullopt;
  }
  std::vector<char32_t> points;
  for (std::string_view rest = label; !rest.empty();) {
    char32_t r;
    const size_t width = text::decodeUtf8(rest, r);
    if (r == 0xFFFD && width == 1) {
      return base::Error("invalid UTF-8 in host name label " + text::quote(label));
    }
    // IDNA maps a name to its case-folded form before it is encoded: "B\u00dcCHER" and
    // "b\u00fccher" are one name.
    points.push_back(text::foldCase(r));
    rest.remove_prefix(width);
  }
  // Folding may leave nothing but ASCII (fullwidth letters), which is written as it is.
  if (std::all_of(points.begin(), points.end(), [](char32_t c) { return c < 0x80; })) {
    for (char32_t c : points) out += static_cast<char>(c);
    return std::nullopt;
  }
  std::string encoded = "xn--";
  if (!punycode(points, encoded)) {
    return base::Error("host name label too long to encode " + text::quote(label));
  }
  out += encoded;
  return std::nullopt;
}

}  // namespace

base::Result<std::string> hostToAscii(std::string_view host) {
  // IPv6 literals, bracketed or not, are ASCII by nature; their zone is left as written.
  if ((!host.empty() && host[0] == '[') || std::count(host.begin(), host.end(), ':') > 1) {
    return {std::string(host), std::nullopt};
  }
  std::string_view port;
  if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  std::string out;
  out.reserve(host.size() + port.size());
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    if (base::MaybeError err = appendLabel(host.substr(start, dot - start), out)) {
      return {{}, std::move(*err)};
    }
    if (dot == std::string_view::npos) break;
    out += '.';
    start = dot + 1;
  }
  out.append(port);
  return {std::move(out), std::nullopt};
}

}  // namespace tollcaller::url
