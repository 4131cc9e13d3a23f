// The URL rules: parsing a URL text into its parts, resolving a reference against a base,
// and writing a URL back as text. Used when a request is built and when a redirect is followed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tollcaller::url {

struct Userinfo {
  std::string username;  // unescaped
  std::string password;  // unescaped
  bool passwordSet = false;
};

// scheme:[//[userinfo@]host][/]path[?query][#fragment], or scheme:opaque[?query][#fragment].
struct Url {
  std::string scheme;  // lower case
  std::string opaque;  // what follows "scheme:" when it does not begin with "/"
  std::optional<Userinfo> user;
  std::string host;       // host or host:port, unescaped; IPv6 literals keep their brackets
  std::string path;       // unescaped
  std::string rawPath;    // the escaped path as written, when it differs from the default escaping
  bool omitHost = false;  // "scheme:/path": a scheme and a rooted path but no "//"
  bool forceQuery = false;  // a "?" with nothing after it
  std::string rawQuery;     // without the "?", as written
  std::string fragment;     // unescaped, without the "#"
  std::string rawFragment;

  // The URL as text, in the canonical escaping (userinfo and fragment included).
  std::string string() const;
  // As string(), with a password in the userinfo replaced by "***".
  std::string redacted() const;
  // The path in escaped form: rawPath when it is a valid escaping of path, else path escaped.
  std::string escapedPath() const;
  // The request target: escaped path ("/" when empty) or opaque, then "?" and the query.
  std::string requestUri() const;
  // The host without port and without the brackets of an IPv6 literal.
  std::string hostname() const;
  // The port after the host's last ":", without the colon; empty when there is none.
  std::string port() const;
  bool isAbs() const noexcept { return !scheme.empty(); }
};

// Where a text holds the password of a user information, found in the text itself so that a
// text which does not parse is covered as well: the authority begins after the first "//" (or,
// without one, after a leading "scheme:" or at the start), runs to the first "/", "?" or "#",
// and its last "@" ends the user information; the password begins after its first ":". When
// the authority holds a ":" but no "@", the password is taken to hold a raw "/", "?" or "#" and
// to end at the last "@" of the text. None when the text shows no password.
struct TextSpan {
  size_t begin = 0, end = 0;  // [begin, end) of the text
};
std::optional<TextSpan> passwordSpan(std::string_view text);

// The text with the password that passwordSpan finds shown as "***"; everything else is kept
// as typed.
std::string maskPassword(std::string_view text);

// Parses a URL text. The error reads: parse "<text up to any #>": <reason>, the text (its
// password masked as by maskPassword, before it is cut at a "#") quoted as a double-quoted
// literal, and a piece of the password that the reason would quote shown as "***"; the reasons
// include "invalid control character in URL", "first path segment in URL cannot contain colon"
// (followed by a hint that a URL begins with its scheme), "missing ']' in host", "invalid port
// \":x\" after host", "invalid character \" \" in host name" and "invalid URL escape \"%zz\"".
base::Result<Url> parse(std::string_view raw);

// The length of the scheme a text begins with: a first letter, then letters, digits, "+", "-"
// or "." (the ":" that would end it neither counted nor looked for). 0 when the text does not
// begin with a letter.
size_t schemeLength(std::string_view text);

// Parses ref and resolves it against base (RFC 3986 section 5, dot segments removed).
base::Result<Url> resolve(const Url& base, std::string_view ref);

// The ASCII form of a host name: labels holding non-ASCII characters are case-folded (letters
// beyond ASCII included, text::foldCase) and punycode-encoded with the "xn--" prefix. A host that
// is already ASCII is returned unchanged, as are a ":port" suffix and an IPv6 literal (bracketed or
// not, zone included); a label that is not valid UTF-8 is an error.
base::Result<std::string> hostToAscii(std::string_view host);

}  // namespace tollcaller::url
