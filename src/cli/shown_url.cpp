#include "cli/shown_url.h"

#include "url/url.h"

namespace tollcaller {

std::string shownUrl(std::string_view text) {
  Result<url::Url> parsed = url::parse(text);
  if (!parsed.ok() || !parsed.value.user || !parsed.value.user->passwordSet) {
    return std::string(text);
  }

  // Find the password where the parser found it: after "scheme:" (if any) comes "//", the
  // authority runs to the first "/", "?" or "#", and the user information ends at its last "@".
  std::string_view rest = text;
  if (!parsed.value.scheme.empty()) rest.remove_prefix(parsed.value.scheme.size() + 1);
  const size_t restStart = text.size() - rest.size();
  if (rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      const size_t colon = authority.substr(0, at).find(':');
      if (colon != std::string_view::npos) {
        const size_t start = restStart + 2 + colon + 1;
        const size_t end = restStart + 2 + at;
        std::string shown(text.substr(0, start));
        shown += "***";
        shown.append(text.substr(end));
        return shown;
      }
    }
  }
  // The parser saw a password the text scan cannot place: show the parser's own masked form.
  return parsed.value.redacted();
}

}  // namespace tollcaller
