#include "url/shown_url.h"

#include "url/url.h"

namespace tollcaller {

std::string shownUrl(std::string_view text) {
  Result<url::Url> parsed = url::parse(text);
  if (parsed.ok() && (!parsed.value.user || !parsed.value.user->passwordSet)) {
    return std::string(text);
  }
  // A text that does not parse is masked by its form alone: a typo elsewhere in the URL must not
  // put the password into an error line.
  std::string shown = url::maskPassword(text);
  if (!parsed.ok() || shown != text) return shown;
  // The parser saw a password the text scan cannot place: show the parser's own masked form.
  return parsed.value.redacted();
}

}  // namespace tollcaller
