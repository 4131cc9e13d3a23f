// The check that walks the structural index against the byte-by-byte check, and the printer
// against a re-indenter written the plain way, on any body:
// - the two checks give the same verdict and message, also with white space before the body
//   (moving it against the 64-byte blocks) and after it (so that the index, which leaves the
//   last bytes to the byte-by-byte check, covers every token);
// - checked while it arrives, the body gets the same verdict;
// - an accepted body gets the same checkpoints from both checks, and from the byte-by-byte
//   check while it arrives a few bytes at a time (when it walks every token);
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

  const std::string reference = json::testing::verdictOf(json::checkSyntax(body));
  requireEqual(json::testing::verdictOf(json::checkSyntaxIndexed(body)), reference,
               "the indexed check gives the byte-by-byte verdict");
  // The end counts as a space, so blanks around the body change no verdict.
  const size_t lead = size == 0 ? 0 : data[0] % 64;
  const std::string padded = std::string(lead, ' ') + std::string(body) + std::string(160, ' ');
  requireEqual(json::testing::verdictOf(json::checkSyntaxIndexed(padded)), reference,
               "with blanks around it, the body gets the same verdict");
  json::testing::Trickle bytes(padded, 1 + lead % 13);
  requireEqual(json::testing::verdictOf(json::checkSyntaxIndexed(bytes.base(), bytes)), reference,
               "checked while arriving, the body gets the same verdict");
  if (reference != "ok") return 0;

  // Checkpoints every few bytes: the indexed check takes them where the byte-by-byte one does.
  json::Checkpoints indexedMarks(7), referenceMarks(7);
  require(indexedMarks.reserve(padded.size()) && referenceMarks.reserve(padded.size()),
          "room for the checkpoints", body);
  require(!json::checkSyntaxIndexed(padded, &indexedMarks) &&
              !json::checkSyntax(padded, &referenceMarks),
          "both checks accept the padded body", body);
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
  require(same(indexedMarks, referenceMarks),
          "the indexed check takes the byte-by-byte check's checkpoints", body);
  // A few bytes at a time the byte-by-byte check never has a window's or a block's bytes ahead,
  // so it walks every token: the checkpoints of its fast paths must be the walk's.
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
