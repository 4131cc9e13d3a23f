#include "json/print_json.h"

#include "base/phase_marks.h"
#include "json/indent.h"
#include "json/syntax.h"

namespace tollcaller::json {

base::MaybeError printJSON(base::Sink& w, std::string_view body) {
  return printJSON(w, body, std::nullopt);
}

base::MaybeError printJSON(base::Sink& w, std::string_view body,
                           const std::optional<json::Verdict>& checked) {
  // The whole body is checked before the first byte goes out, so a refused body writes nothing.
  json::Checkpoints own(json::stretchBytes);
  json::Verdict verdict;
  if (checked) {
    verdict = *checked;
  } else {
    // Where a large body may be cut for laying it out on two threads comes with the check.
    const bool marking = body.size() >= json::largeDocumentBytes && own.reserve(body.size());
    verdict.error = json::checkSyntax(body, marking ? &own : nullptr);
    verdict.checkpoints = marking ? &own : nullptr;
  }
  base::phase::mark("checked");
  if (verdict.error) return base::Error::wrap("response is not JSON: ", *verdict.error);
  if (base::MaybeError err = json::writeIndented(w, body, verdict.checkpoints)) {
    return base::Error::wrap("formatting JSON: ", *err);
  }
  base::phase::mark("laid out");
  return std::nullopt;
}

}  // namespace tollcaller::json
