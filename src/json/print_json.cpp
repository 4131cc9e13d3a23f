#include "json/print_json.h"

#include "json/indent.h"
#include "json/syntax.h"

namespace tollcaller {

MaybeError printJSON(Sink& w, std::string_view body) {
  // The whole body is checked before the first byte goes out, so a refused body writes nothing.
  if (MaybeError err = json::checkSyntax(body)) return Error::wrap("response is not JSON: ", *err);
  if (MaybeError err = json::writeIndented(w, body)) return Error::wrap("formatting JSON: ", *err);
  return std::nullopt;
}

}  // namespace tollcaller
