// Parsing of URL texts. The order of the checks decides which message a bad text gets, so it is
// kept as it is: control bytes, scheme, query, the colon rule for relative paths, authority
// (host before userinfo), then path; the fragment is decoded last.
#include <algorithm>

#include "text/ascii.h"
#include "text/quote.h"
#include "url/escape.h"
#include "url/rules.h"
#include "url/url.h"

namespace tollcaller::url {
namespace {

using detail::Component;

bool hasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

// Empty, or ":" followed by decimal digits only (possibly none).
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), text::isAsciiDigit);
}

struct SchemeSplit {
  std::string scheme;
  std::string_view rest;
};

// A scheme is letters, then letters, digits, "+", "-" or "."; it ends at the first ":". Any
// other byte first means the text has no scheme at all.
base::Result<SchemeSplit> splitScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (isSchemeChar(c, i == 0)) continue;
    if (isSchemeChar(c, false)) return {{"", raw}, std::nullopt};  // a digit, "+", "-" or "." first
    if (c == ':') {
      if (i == 0) return {{}, base::Error("missing protocol scheme")};
      return {{text::toLowerAscii(raw.substr(0, i)), raw.substr(i + 1)}, std::nullopt};
    }
    return {{"", raw}, std::nullopt};
  }
  return {{"", raw}, std::nullopt};
}

base::Error invalidPort(std::string_view colonPort) {
  return base::Error("invalid port " + text::quote(colonPort) + " after host");
}

base::Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return {{}, base::Error("missing ']' in host")};
    const std::string_view colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort)) return {{}, invalidPort(colonPort)};
    // The zone of a scoped IPv6 address ("%25" and a name) may use escapes that the address
    // itself may not.
    const size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      base::Result<std::string> address = detail::unescape(host.substr(0, zone), Component::Host);
      if (!address.ok()) return address;
      base::Result<std::string> zoneText =
          detail::unescape(host.substr(zone, close - zone), Component::Zone);
      if (!zoneText.ok()) return zoneText;
      base::Result<std::string> tail = detail::unescape(host.substr(close), Component::Host);
      if (!tail.ok()) return tail;
      return {address.value + zoneText.value + tail.value, std::nullopt};
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colonPort = host.substr(colon);
    if (!validOptionalPort(colonPort)) return {{}, invalidPort(colonPort)};
  }
  return detail::unescape(host, Component::Host);
}

bool validUserinfo(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (text::isAsciiLetter(ch) || (c >= '0' && c <= '9') || detail::isSubDelim(c)) return true;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '%':
      case '@':
        return true;
      default:
        return false;
    }
  });
}

// The userinfo ends at the last "@", so a raw "@" in a password still parses.
base::MaybeError parseAuthority(std::string_view authority, Url& u) {
  const size_t at = authority.rfind('@');
  base::Result<std::string> host =
      parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host.ok()) return host.error;
  u.host = std::move(host.value);
  if (at == std::string_view::npos) return std::nullopt;

  const std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return base::Error("invalid userinfo");
  Userinfo user;
  const size_t colon = userinfo.find(':');
  base::Result<std::string> name =
      detail::unescape(userinfo.substr(0, colon), Component::UserPassword);
  if (!name.ok()) return name.error;
  user.username = std::move(name.value);
  if (colon != std::string_view::npos) {
    base::Result<std::string> password =
        detail::unescape(userinfo.substr(colon + 1), Component::UserPassword);
    if (!password.ok()) return password.error;
    user.password = std::move(password.value);
    user.passwordSet = true;
  }
  u.user = std::move(user);
  return std::nullopt;
}

// Everything before the fragment.
base::Result<Url> parseWithoutFragment(std::string_view raw) {
  Url u;
  if (hasControlByte(raw)) return {{}, base::Error("invalid control character in URL")};
  if (raw == "*") {
    u.path = "*";
    return {std::move(u), std::nullopt};
  }

  base::Result<SchemeSplit> split = splitScheme(raw);
  if (!split.ok()) return {{}, std::move(split.error)};
  u.scheme = std::move(split.value.scheme);
  std::string_view rest = split.value.rest;

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.forceQuery = true;
    rest.remove_suffix(1);
  } else if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  const bool rooted = !rest.empty() && rest[0] == '/';
  if (!rooted) {
    if (!u.scheme.empty()) {
      // A rootless path after a scheme ("mailto:x", "host:8080/x") is opaque.
      u.opaque = std::string(rest);
      return {std::move(u), std::nullopt};
    }
    // Otherwise a colon in the first segment would read as a scheme of something else.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      // Most often an address or host name with a port, typed without "http://".
      return {{},
              base::Error("first path segment in URL cannot contain colon (the URL must begin with "
                          "http:// or https://)")};
    }
  }

  const bool startsAuthority = rest.substr(0, 2) == "//";
  if ((!u.scheme.empty() || rest.substr(0, 3) != "///") && startsAuthority) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (base::MaybeError err = parseAuthority(authority, u)) return {{}, std::move(*err)};
  } else if (!u.scheme.empty() && rooted) {
    u.omitHost = true;
  }

  base::Result<std::string> path = detail::unescape(rest, Component::Path);
  if (!path.ok()) return {{}, std::move(path.error)};
  u.path = std::move(path.value);
  u.rawPath = rawPathFor(rest, u.path);
  return {std::move(u), std::nullopt};
}

// A reason quotes the piece of the text it refuses ("invalid port \":x\" after host"). When
// that piece is part of the password (a raw "/", "?" or "#" in the password puts the rest of it
// where the parser looks for a host), it is shown as "***".
std::string maskedReason(std::string reason, std::string_view password) {
  const size_t open = reason.find('"');
  const size_t close = reason.rfind('"');
  if (open == std::string::npos || close <= open + 1) return reason;
  size_t from = open + 1;
  if (reason[from] == ':') ++from;  // a port keeps its colon
  const std::string_view piece = std::string_view(reason).substr(from, close - from);
  const std::string quotedPassword = text::quote(password);
  if (piece.empty() || quotedPassword.find(piece) == std::string::npos) return reason;
  reason.replace(from, close - from, "***");
  return reason;
}

// The text may be the user's own URL: its password is a secret even when the rest is wrong. It
// is masked in the whole text first, so that a "#" inside the password cannot cut the text
// before the "@" that ends it.
base::Error parseError(std::string_view raw, bool cutAtFragment, const base::Error& reason) {
  std::string shown = maskPassword(raw);
  if (cutAtFragment) shown.erase(std::min(shown.find('#'), shown.size()));
  std::string why = reason.message();
  if (const std::optional<TextSpan> span = passwordSpan(raw)) {
    why = maskedReason(std::move(why), raw.substr(span->begin, span->end - span->begin));
  }
  return base::Error("parse " + text::quote(shown) + ": " + why);
}

}  // namespace

size_t schemeLength(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSchemeChar(text[i], i == 0)) ++i;
  return i;
}

base::Result<Url> parse(std::string_view raw) {
  const size_t hash = raw.find('#');
  const std::string_view beforeFragment = raw.substr(0, hash);
  base::Result<Url> parsed = parseWithoutFragment(beforeFragment);
  if (!parsed.ok()) return {{}, parseError(raw, true, *parsed.error)};
  if (hash == std::string_view::npos) return parsed;

  const std::string_view fragment = raw.substr(hash + 1);
  if (hasControlByte(fragment)) {
    return {{}, parseError(raw, false, base::Error("invalid control character in URL"))};
  }
  base::Result<std::string> decoded = detail::unescape(fragment, Component::Fragment);
  if (!decoded.ok()) return {{}, parseError(raw, false, *decoded.error)};
  Url& u = parsed.value;
  u.fragment = std::move(decoded.value);
  if (fragment != detail::escape(u.fragment, Component::Fragment)) {
    u.rawFragment = std::string(fragment);
  }
  return parsed;
}

}  // namespace tollcaller::url
