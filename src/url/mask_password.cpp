#include <algorithm>
#include <optional>
#include <string>

#include "url/rules.h"
#include "url/url.h"

namespace tollcaller::url {
namespace {

// The password between the first ":" after from and an "@", if the text shows one there: the
// authority runs to the first "/", "?" or "#", and its last "@" ends the user information. When
// the authority holds no "@" although a ":" stands in it, the password itself may hold a raw
// "/", "?" or "#": then the last "@" of the whole text ends it, which may hide more than the
// password but never less.
std::optional<TextSpan> spanFrom(std::string_view text, size_t from) {
  const size_t end = std::min(text.find_first_of("/?#", from), text.size());
  const std::string_view authority = text.substr(from, end - from);
  const size_t colon = authority.find(':');
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    if (colon == std::string_view::npos || colon > at) return std::nullopt;
    return TextSpan{from + colon + 1, from + at};
  }
  if (colon == std::string_view::npos) return std::nullopt;
  const size_t lastAt = text.rfind('@');
  if (lastAt == std::string_view::npos || lastAt < end) return std::nullopt;
  return TextSpan{from + colon + 1, lastAt};
}

}  // namespace

std::optional<TextSpan> passwordSpan(std::string_view text) {
  const size_t firstAt = text.find('@');
  if (firstAt == std::string_view::npos) return std::nullopt;
  // The authority begins after the first "//", wherever it stands: a blank, a quote or a
  // bracket before the URL, or a scheme without its ":", leave it recognisable.
  if (const size_t slashes = text.find("//"); slashes < firstAt) return spanFrom(text, slashes + 2);
  // No "//": after a leading "scheme:" and any "/", or else from the start, where a user name
  // that looks like a scheme is read as what it is.
  size_t start = text.find_first_not_of(" \t\"'<");
  if (start == std::string_view::npos) return std::nullopt;
  size_t i = start;
  while (i < text.size() && isSchemeChar(text[i], i == start)) ++i;
  if (i > start && i < text.size() && text[i] == ':') {
    size_t afterScheme = i + 1;
    while (afterScheme < text.size() && text[afterScheme] == '/') ++afterScheme;
    if (std::optional<TextSpan> span = spanFrom(text, afterScheme)) return span;
  }
  return spanFrom(text, start);
}

std::string maskPassword(std::string_view text) {
  const std::optional<TextSpan> span = passwordSpan(text);
  if (!span) return std::string(text);
  std::string shown(text.substr(0, span->begin));
  shown += "***";
  shown.append(text.substr(span->end));
  return shown;
}

}  // namespace tollcaller::url
