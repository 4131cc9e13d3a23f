// The URL rules on any text:
// - what parse accepts, string() writes (see zoneHasNonAscii for the one exception), and that text
// parses back to the same parts and is
//   written the same again;
// - redacted() is string() when there is no password, and otherwise the same URL with the
//   password "***";
// - requestUri() is never empty, and the host's ASCII form is an ASCII text that converts to
//   itself (a host that is ASCII already stays as it is).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "property.h"
#include "url/url.h"
#include "url_parts.h"

namespace tollcaller::fuzz {
namespace {

bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void checkRoundTrip(const url::Url& u) {
  const std::string text = u.string();
  const base::Result<url::Url> again = url::parse(text);
  require(again.ok(), "what string() writes parses again",
          again.ok() ? text : text + ": " + again.error->message());
  url::Url back = again.value;
  // A relative path whose first segment holds ":" is written after "./", the same path.
  if (!u.isAbs() && back.path == "./" + u.path) back.path = u.path;
  requireEqual(partsOf(back), partsOf(u), "string() parses back to the same parts");
  requireEqual(again.value.string(), text, "the text is written the same again");
}

void checkRedacted(const url::Url& u) {
  if (!u.user || !u.user->passwordSet) {
    requireEqual(u.redacted(), u.string(), "without a password redacted() is string()");
    return;
  }
  url::Url hidden = u;
  hidden.user->password = "***";
  const base::Result<url::Url> shown = url::parse(u.redacted());
  require(shown.ok(), "redacted() parses", u.redacted());
  requireEqual(partsOf(shown.value), partsOf(hidden), "redacted() hides only the password");
}

void checkHost(const url::Url& u) {
  const base::Result<std::string> ascii = url::hostToAscii(u.host);
  if (!ascii.ok()) {
    require(!isAscii(u.host), "an ASCII host always converts", u.host);
    return;
  }
  if (isAscii(u.host)) requireEqual(ascii.value, u.host, "an ASCII host stays as it is");
  const base::Result<std::string> twice = url::hostToAscii(ascii.value);
  require(twice.ok(), "the ASCII form converts again", ascii.value);
  requireEqual(twice.value, ascii.value, "the ASCII form converts to itself");
}

}  // namespace
}  // namespace tollcaller::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollcaller;
  using namespace tollcaller::fuzz;
  const base::Result<url::Url> parsed = url::parse(inputText(data, size));
  if (!parsed.ok()) return 0;
  const url::Url& u = parsed.value;
  if (!zoneHasNonAscii(u)) {
    checkRoundTrip(u);
    checkRedacted(u);
  }
  require(!u.requestUri().empty(), "the request target is never empty", u.string());
  (void)u.hostname();
  (void)u.port();
  checkHost(u);
  return 0;
}
