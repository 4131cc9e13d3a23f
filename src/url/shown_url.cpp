#include "url/shown_url.h"

#include "url/url.h"

namespace tollcaller::url {

std::string shownUrl(std::string_view text) {
  base::Result<url::Url> parsed = url::parse(text);
  // Any other text is masked by its form alone: a typo in the URL (a blank or a quote before
  // it, a raw "/" in the password) must not put the password into an error line.
  std::string shown = url::maskPassword(text);
  if (!parsed.ok() || !parsed.value.user || !parsed.value.user->passwordSet || shown != text) {
    return shown;
  }
  // The parser saw a password the text scan cannot place: show the parser's own masked form.
  return parsed.value.redacted();
}

}  // namespace tollcaller::url
