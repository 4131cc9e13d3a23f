// The check of a whole body against the same check fed the body a few bytes at a time (which
// never has a window's or a block's bytes ahead, so it walks every token and none of the fast
// paths), and the printer against a re-indenter written the plain way, on any body:
// - the body gets the same verdict and message whole, with white space before it (moving it
//   against the windows and blocks) and after it, and while it arrives;
// - an accepted body gets the same checkpoints whole and while it arrives;
// - an accepted body prints exactly what a byte-at-a-time model of the layout rules prints.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "arriving_bytes.h"
#include "base/sink.h"
#include "json/checkpoints.h"
#include "json/print_json.h"
#include "json/syntax.h"
#include "plain_layout.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollcaller;
  using namespace tollcaller::fuzz;
  const std::string_view body = inputText(data, size);

  const size_t lead = size == 0 ? 0 : data[0] % 64;
  json::testing::Trickle walked(body, 1 + lead % 13);
  const std::string reference = json::testing::verdictOf(json::checkSyntax(walked.base(), walked));
  requireEqual(json::testing::verdictOf(json::checkSyntax(body)), reference,
               "the whole body gets the verdict of the walk");
  // The end counts as a space, so blanks around the body change no verdict.
  const std::string padded = std::string(lead, ' ') + std::string(body) + std::string(160, ' ');
  requireEqual(json::testing::verdictOf(json::checkSyntax(padded)), reference,
               "with blanks around it, the body gets the same verdict");
  json::testing::Trickle bytes(padded, 1 + lead % 13);
  requireEqual(json::testing::verdictOf(json::checkSyntax(bytes.base(), bytes)), reference,
               "checked while arriving, the body gets the same verdict");
  if (reference != "ok") return 0;

  // Checkpoints every few bytes: the fast paths take them where the walk does.
  json::Checkpoints referenceMarks(7);
  require(referenceMarks.reserve(padded.size()) && !json::checkSyntax(padded, &referenceMarks),
          "the padded body accepted", body);
  const auto same = [](const json::Checkpoints& a, const json::Checkpoints& b) {
    const auto& got = a.points();
    const auto& want = b.points();
    bool equal = got.size() == want.size();
    for (size_t i = 0; equal && i < got.size(); ++i) {
      equal = got[i].offset == want[i].offset && got[i].depth == want[i].depth &&
              got[i].inString == want[i].inString;
    }
    return equal;
  };
  json::Checkpoints walkedMarks(7);
  json::testing::Trickle slowly(padded, 1 + lead % 13);
  require(
      walkedMarks.reserve(padded.size()) && !json::checkSyntax(slowly.base(), slowly, &walkedMarks),
      "the body accepted while arriving", body);
  require(same(walkedMarks, referenceMarks), "the walk takes the same checkpoints", body);

  base::StringSink out;
  require(!json::printJSON(out, padded).has_value(), "an accepted body prints", body);
  requireEqual(out.text(), testing::plainLayout(padded), "the layout is the plain model's");
  return 0;
}
