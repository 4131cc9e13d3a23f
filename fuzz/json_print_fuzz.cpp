// The syntax check and the result printer on any body:
// - the printer accepts exactly what the syntax check accepts;
// - a refused body produces no output, and the error is the syntax message behind
//   "response is not JSON: ", kept as its cause;
// - what the printer prints is accepted again and prints to itself;
// - printing loses, adds and reorders no token: input and output agree once the white space
//   outside strings is dropped and the writer's escapes are applied to both;
// - the layout ends in exactly one line feed and leaves no blank at the end of a line;
// - checked while it arrives a few bytes at a time, the body gets the same verdict;
// - laid out in stretches on two threads, cut at the checkpoints the check took (closely
//   spaced here), the output is the same bytes;
// - the output is the plain model's layout, and every build of the layout kernel (portable,
//   baseline, AVX2 where the processor has it) writes it too, into a small buffer that drains
//   after every kind of byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "arriving_bytes.h"
#include "base/sink.h"
#include "json/checkpoints.h"
#include "json/indent.h"
#include "json/layout_kernel.h"
#include "json/output_buffer.h"
#include "json/print_json.h"
#include "json/syntax.h"
#include "plain_layout.h"
#include "property.h"

namespace tollcaller::fuzz {
namespace {

// The document with the white space outside strings dropped and the writer's escapes applied
// inside them. The document has passed the syntax check, so quotes and backslashes pair up.
std::string tokensOf(std::string_view doc) {
  std::string out;
  out.reserve(doc.size());
  bool inString = false;
  for (size_t i = 0; i < doc.size(); ++i) {
    const char c = doc[i];
    if (!inString) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      if (c == '"') inString = true;
      out += c;
      continue;
    }
    if (c == '\\') {
      out += c;
      out += doc[++i];
    } else if (c == '"') {
      inString = false;
      out += c;
    } else if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (doc.compare(i, 3, "\xe2\x80\xa8") == 0) {
      out += "\\u2028";
      i += 2;
    } else if (doc.compare(i, 3, "\xe2\x80\xa9") == 0) {
      out += "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void checkLayout(const std::string& printed) {
  require(!printed.empty() && printed.back() == '\n', "the output ends in a line feed", printed);
  require(printed.size() < 2 || printed[printed.size() - 2] != '\n',
          "the output ends in exactly one line feed", printed);
  require(printed.find(" \n") == std::string::npos, "no line ends in a blank", printed);
}

}  // namespace
}  // namespace tollcaller::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollcaller;
  using namespace tollcaller::fuzz;
  const std::string_view body = inputText(data, size);

  const base::MaybeError syntax = json::checkSyntax(body);
  requireEqual(json::testing::arrivingVerdict(body, size == 0 ? 1 : 1 + data[0] % 9),
               json::testing::verdictOf(syntax),
               "checked while arriving, the body gets the same verdict");
  base::StringSink out;
  const base::MaybeError printed = json::printJSON(out, body);

  if (syntax) {
    require(printed.has_value(), "the printer refuses what the syntax check refuses", body);
    require(out.text().empty(), "a refused body produces no output", out.text());
    requireEqual(printed->message(), "response is not JSON: " + syntax->message(),
                 "the printer's error is the syntax message behind its prefix");
    require(printed->cause() != nullptr && printed->cause()->message() == syntax->message(),
            "the syntax message stays reachable as the cause", printed->message());
    return 0;
  }
  require(!printed.has_value(), "the printer accepts what the syntax check accepts",
          printed ? printed->message() : std::string());
  checkLayout(out.text());
  requireEqual(tokensOf(out.text()), tokensOf(body), "printing keeps every token in order");

  base::StringSink again;
  const base::MaybeError reprinted = json::printJSON(again, out.text());
  require(!reprinted.has_value(), "the printer's output is accepted again",
          reprinted ? reprinted->message() : std::string());
  requireEqual(again.text(), out.text(), "the printer's output prints to itself");

  json::Checkpoints marks(size == 0 ? 1 : 1 + data[size - 1] % 32);
  require(marks.reserve(body.size()), "room for the checkpoints", body);
  require(!json::checkSyntax(body, &marks).has_value(), "the check that takes checkpoints agrees",
          body);
  base::StringSink stretched;
  require(!json::writeIndented(stretched, body, &marks, 0).has_value(), "stretches lay out", body);
  requireEqual(stretched.text(), out.text(), "laid out in stretches, the output is the same");

  requireEqual(out.text(), testing::plainLayout(body), "the layout is the plain model's");
  const auto* begin = reinterpret_cast<const unsigned char*>(body.data());
  for (const json::NamedLayout& kernel : json::rangeLayouts()) {
    base::StringSink small;
    // Room for the deepest owed line (one byte per level and a half), and little more.
    json::OutputBuffer buffer(small, body.size(),
                              2 * body.size() + 512 + (size == 0 ? 0 : data[0] % 64));
    kernel.range(buffer, begin, begin + body.size(), 0, false, true, nullptr);
    buffer.flush();
    requireEqual(small.text(), out.text(), std::string(kernel.name) + " kernel, small buffer");
  }
  return 0;
}
