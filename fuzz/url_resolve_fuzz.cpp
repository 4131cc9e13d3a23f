// Reference resolution on any base and reference (the input holds both, split at its first
// NUL byte; a text without one is a reference against a fixed base):
// - resolve fails exactly when the reference does not parse;
// - a result against an absolute base is absolute, and its text parses back to the same text;
// - resolving a reference that is already absolute keeps its scheme.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "property.h"
#include "url/url.h"
#include "url_parts.h"

namespace {
constexpr std::string_view defaultBase = "http://a/b/c/d;p?q";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollcaller;
  using namespace tollcaller::fuzz;
  const std::string_view input = inputText(data, size);
  const size_t nul = input.find('\0');
  const std::string_view baseText =
      nul == std::string_view::npos ? defaultBase : input.substr(0, nul);
  const std::string_view ref = nul == std::string_view::npos ? input : input.substr(nul + 1);

  const base::Result<url::Url> base = url::parse(baseText);
  if (!base.ok()) return 0;
  const base::Result<url::Url> parsedRef = url::parse(ref);
  const base::Result<url::Url> resolved = url::resolve(base.value, ref);
  require(resolved.ok() == parsedRef.ok(), "resolve fails exactly when the reference does not",
          ref);
  if (!resolved.ok()) return 0;

  const url::Url& u = resolved.value;
  if (base.value.isAbs()) require(u.isAbs(), "a result against an absolute base is absolute");
  if (parsedRef.value.isAbs()) {
    requireEqual(u.scheme, parsedRef.value.scheme, "an absolute reference keeps its scheme");
  }
  if (zoneHasNonAscii(u)) return 0;
  const std::string text = u.string();
  const base::Result<url::Url> again = url::parse(text);
  require(again.ok(), "a resolved URL's text parses", text);
  requireEqual(again.value.string(), text, "a resolved URL's text is written the same again");
  return 0;
}
