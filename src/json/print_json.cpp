#include "json/print_json.h"

#include "json/indent.h"
#include "json/syntax.h"

namespace tollcaller {

MaybeError printJSON(Sink& w, std::string_view body) { return printJSON(w, body, std::nullopt); }

MaybeError printJSON(Sink& w, std::string_view body, const std::optional<MaybeError>& checked) {
  // The whole body is checked before the first byte goes out, so a refused body writes nothing.
  const MaybeError verdict = checked ? *checked : json::checkSyntax(body);
  if (verdict) return Error::wrap("response is not JSON: ", *verdict);
  if (MaybeError err = json::writeIndented(w, body)) return Error::wrap("formatting JSON: ", *err);
  return std::nullopt;
}

}  // namespace tollcaller
