// The shared JSON parsing corpus: files named y_ must be accepted, n_ refused, and i_ (where
// parsers may differ) go the way this client's rules say.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "arriving_bytes.h"
#include "json/print_json.h"

namespace tollcaller::json {
namespace {

namespace fs = std::filesystem;

// The i_ files this client refuses: documents in UTF-16 and a leading byte-order mark. Every
// other i_ file (huge numbers, invalid UTF-8 inside strings, unpaired surrogate escapes,
// 500 nested arrays) is accepted.
const std::set<std::string> refusedImplementationDefined = {
    "i_string_UTF-16LE_with_BOM.json",
    "i_string_utf16BE_no_BOM.json",
    "i_string_utf16LE_no_BOM.json",
    "i_structure_UTF-8_BOM_empty_object.json",
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(fs::file_size(path)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

TEST(JsonCorpus, EveryFileGoesTheRightWay) {
  const fs::path dir = fs::path(TOLLCALLER_TESTDATA_DIR) / "jsontestsuite";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  const std::regex syntaxMessage(
      "response is not JSON: (unexpected end of JSON input|invalid character '.+' "
      "(looking for beginning of (value|object key string)|after object key|after object "
      "key:value pair|after array element|after top-level value|in string literal|in string "
      "escape code|in \\\\u hexadecimal character escape|in numeric literal|after decimal point "
      "in numeric literal|in exponent of numeric literal|in literal (true|false|null) "
      "\\(expecting '[a-z]'\\)|exceeded max depth))");
  size_t accepted = 0, refused = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::string body = readFile(entry.path());
    const bool wanted =
        name[0] == 'y' || (name[0] == 'i' && refusedImplementationDefined.count(name) == 0);
    base::StringSink sink;
    base::MaybeError err = printJSON(sink, body);
    // Checked while arriving, byte by byte and in larger pieces, the verdict is the same.
    const std::string verdict = err ? err->message() : "ok";
    for (size_t step : {size_t{1}, size_t{5}, size_t{4096}}) {
      const std::string arriving = json::testing::arrivingVerdict(body, step);
      EXPECT_EQ(arriving == "ok" ? arriving : "response is not JSON: " + arriving, verdict)
          << name << " in pieces of " << step;
    }
    if (wanted) {
      ++accepted;
      EXPECT_FALSE(err) << name << ": " << err->message();
      ASSERT_FALSE(sink.text().empty()) << name;
      EXPECT_EQ(sink.text().back(), '\n') << name;
      // What was printed is itself a document that prints to the same text.
      base::StringSink again;
      EXPECT_FALSE(printJSON(again, sink.text())) << name;
      EXPECT_EQ(again.text(), sink.text()) << name;
    } else {
      ++refused;
      ASSERT_TRUE(err) << name << " was accepted";
      EXPECT_TRUE(std::regex_match(err->message(), syntaxMessage))
          << name << ": " << err->message();
      EXPECT_EQ(sink.text(), "") << name;
    }
  }
  EXPECT_GT(accepted, 90u);
  EXPECT_GT(refused, 180u);
}

}  // namespace
}  // namespace tollcaller::json
