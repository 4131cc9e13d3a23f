#include "url/escape.h"

#include "text/ascii.h"
#include "text/quote.h"
#include "url/rules.h"

namespace tollcaller::url::detail {
namespace {

constexpr char upperHex[] = "0123456789ABCDEF";

base::Error escapeError(std::string_view s) {
  return base::Error("invalid URL escape " + text::quote(s));
}

}  // namespace

bool isSubDelim(unsigned char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Bytes a host or zone keeps as they are: sub-delimiters are part of a registered name; ":" and
// the brackets belong to the port and IPv6 literals kept in the host; "<", ">" and '"' would be
// refused again by parse() if they were escaped, since a host may escape only non-ASCII bytes.
bool hostKeeps(unsigned char c) {
  if (isSubDelim(c)) return true;
  switch (c) {
    case ':':
    case '[':
    case ']':
    case '<':
    case '>':
    case '"':
      return true;
    default:
      return false;
  }
}

// Whether a reserved character that has a meaning in some component is escaped in this one.
bool escapesReserved(unsigned char c, Component where) {
  switch (where) {
    case Component::Path:
      // The path is handled as a whole, so only "?" would change its meaning.
      return c == '?';
    case Component::UserPassword:
      // ":" separates the user name from the password.
      return c == '@' || c == '/' || c == '?' || c == ':';
    case Component::Fragment:
      return false;
    case Component::Host:
    case Component::Zone:
      break;
  }
  return true;
}

bool fragmentKeeps(unsigned char c) {
  switch (c) {
    case '!':
    case '(':
    case ')':
    case '*':
      return true;
    default:
      return false;
  }
}

bool shouldEscape(unsigned char c, Component where) {
  if (text::isAsciiAlnum(static_cast<char>(c))) return false;
  const bool inHost = where == Component::Host || where == Component::Zone;
  if (inHost && hostKeeps(c)) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      return escapesReserved(c, where);
    default:
      break;
  }
  return !(where == Component::Fragment && fragmentKeeps(c));
}

std::string escape(std::string_view s, Component where) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (shouldEscape(c, where)) {
      out += '%';
      out += upperHex[c >> 4];
      out += upperHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

base::Result<std::string> unescape(std::string_view s, Component where) {
  const bool inHost = where == Component::Host || where == Component::Zone;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || !text::isHexDigit(s[i + 1]) || !text::isHexDigit(s[i + 2])) {
        return {{}, escapeError(s.substr(i, 3))};
      }
      const std::string_view escaped = s.substr(i, 3);
      const auto v =
          static_cast<unsigned>(text::hexDigitValue(s[i + 1]) << 4 | text::hexDigitValue(s[i + 2]));
      // A host escapes only non-ASCII bytes, and "%25" for the "%" that introduces a zone.
      if (where == Component::Host && v < 0x80 && escaped != "%25") {
        return {{}, escapeError(escaped)};
      }
      // A zone may escape, but not to smuggle in bytes that could not stand raw there (the
      // blank is allowed since some systems name their interfaces with one).
      if (where == Component::Zone && escaped != "%25" && v != ' ' &&
          shouldEscape(static_cast<unsigned char>(v), Component::Host)) {
        return {{}, escapeError(escaped)};
      }
      out += static_cast<char>(v);
      i += 3;
      continue;
    }
    if (inHost && c < 0x80 && shouldEscape(c, where)) {
      return {{},
              base::Error("invalid character " + text::quote(s.substr(i, 1)) + " in host name")};
    }
    out += static_cast<char>(c);
    ++i;
  }
  return {std::move(out), std::nullopt};
}

bool validEncoded(std::string_view s, Component where) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (isSubDelim(c) || c == ':' || c == '@' || c == '[' || c == ']' || c == '%') continue;
    if (shouldEscape(c, where)) return false;
  }
  return true;
}

}  // namespace tollcaller::url::detail

namespace tollcaller::url {

std::string rawPathFor(std::string_view written, const std::string& decoded) {
  if (written != detail::escape(decoded, detail::Component::Path) &&
      detail::validEncoded(written, detail::Component::Path)) {
    return std::string(written);
  }
  return {};
}

}  // namespace tollcaller::url
