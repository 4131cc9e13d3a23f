#include <string>

#include "url/url.h"

namespace tollcaller::url {
namespace {

bool isSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

// Where the text's "//" authority begins: after a scheme and its ":", or at the very start.
size_t authorityStart(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSchemeChar(text[i], i == 0)) ++i;
  size_t start = i > 0 && i < text.size() && text[i] == ':' ? i + 1 : 0;
  return text.substr(start, 2) == "//" ? start + 2 : std::string_view::npos;
}

}  // namespace

std::string maskPassword(std::string_view text) {
  const size_t start = authorityStart(text);
  if (start == std::string_view::npos) return std::string(text);
  std::string_view authority = text.substr(start);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(text);
  std::string shown(text.substr(0, start + colon + 1));
  shown += "***";
  shown.append(text.substr(start + at));
  return shown;
}

}  // namespace tollcaller::url
