// The check that walks the structural index against the byte-by-byte check, and the printer
// against a re-indenter written the plain way, on any body:
// - the two checks give the same verdict and message, also with white space before the body
//   (moving it against the 64-byte blocks) and after it (so that the index, which leaves the
//   last bytes to the byte-by-byte check, covers every token);
// - checked while it arrives, the body gets the same verdict;
// - an accepted body prints exactly what a byte-at-a-time model of the layout rules prints.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "arriving_bytes.h"
#include "base/sink.h"
#include "json/print_json.h"
#include "json/syntax.h"
#include "property.h"

namespace tollcaller::fuzz {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The layout rules one byte at a time, for a document that passed the check.
std::string plainLayout(std::string_view doc) {
  std::string out;
  size_t depth = 0;
  auto line = [&](size_t d) { out += '\n' + std::string(2 * d, ' '); };
  for (size_t i = 0; i < doc.size(); ++i) {
    const char c = doc[i];
    if (isBlank(c)) continue;
    if (c == '"') {
      out += '"';
      for (++i; doc[i] != '"'; ++i) {
        if (doc[i] == '\\') {
          out.append(doc.substr(i, 2));
          ++i;
        } else if (doc[i] == '<') {
          out += "\\u003c";
        } else if (doc[i] == '>') {
          out += "\\u003e";
        } else if (doc[i] == '&') {
          out += "\\u0026";
        } else if (doc.compare(i, 3, "\xe2\x80\xa8") == 0) {
          out += "\\u2028";
          i += 2;
        } else if (doc.compare(i, 3, "\xe2\x80\xa9") == 0) {
          out += "\\u2029";
          i += 2;
        } else {
          out += doc[i];
        }
      }
      out += '"';
    } else if (c == '{' || c == '[') {
      size_t j = i + 1;
      while (isBlank(doc[j])) ++j;
      out += c;
      if (doc[j] == c + 2) {
        out += static_cast<char>(c + 2);
        i = j;
      } else {
        line(++depth);
      }
    } else if (c == '}' || c == ']') {
      line(--depth);
      out += c;
    } else if (c == ',') {
      out += ',';
      line(depth);
    } else if (c == ':') {
      out += ": ";
    } else {
      out += c;
    }
  }
  return out + '\n';
}

}  // namespace
}  // namespace tollcaller::fuzz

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

  StringSink out;
  require(!printJSON(out, padded).has_value(), "an accepted body prints", body);
  requireEqual(out.text(), plainLayout(padded), "the layout is the plain model's");
  return 0;
}
