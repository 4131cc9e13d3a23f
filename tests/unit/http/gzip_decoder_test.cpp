/*
 * Tests GzipDecoder as a stream: feed takes compressed bytes in pieces of any size and appends the
 * decoded bytes to a ByteBuffer, and finish reports whether the data ended properly. Output must
 * not depend on where the pieces are cut, and back-to-back gzip members decode as one text. Broken
 * data fails with an "invalid gzip data: " message.
 */
#include "http/gzip_decoder.h"

#include <string>

#include <gtest/gtest.h>

#include "gzip_of.h"

namespace tollcaller::http {
namespace {

using testing::gzipOf;

// Feeds the compressed bytes in pieces of the given size, as the transport would.
base::MaybeError decodeInPieces(const std::string& compressed, size_t piece,
                                base::ByteBuffer& out) {
  GzipDecoder d;
  for (size_t i = 0; i < compressed.size(); i += piece) {
    // The last piece may be shorter: 10 bytes in pieces of 7 give n = 7, then 3.
    const size_t n = std::min(piece, compressed.size() - i);
    // The first error from feed is returned at once; otherwise finish gives the result.
    if (base::MaybeError err = d.feed(compressed.data() + i, n, out)) return err;
  }
  return d.finish();
}

TEST(GzipDecoder, DecodesWholeAndPiecewiseAndConcatenatedMembers) {
  std::string plain;
  for (int i = 0; i < 20000; ++i) plain += "{\"n\":" + std::to_string(i) + "},";
  const std::string one = gzipOf(plain);
  // Piece sizes run from one byte up to the whole stream, so the cuts fall inside the header, the
  // data and the trailer.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, one.size()}) {
    base::ByteBuffer out;
    EXPECT_FALSE(decodeInPieces(one, piece, out).has_value()) << piece;
    EXPECT_EQ(out.view(), plain) << piece;
  }
  base::ByteBuffer out;
  EXPECT_FALSE(decodeInPieces(gzipOf("ab") + gzipOf("cd"), 3, out).has_value());
  EXPECT_EQ(out.view(), "abcd");
}

TEST(GzipDecoder, EmptyBodyIsEmptyButBrokenDataIsAnError) {
  base::ByteBuffer out;
  // Input with no bytes at all is not an error and yields no output.
  EXPECT_FALSE(decodeInPieces("", 1, out).has_value());
  EXPECT_EQ(out.size(), 0u);

  const std::string good = gzipOf("hello, world");
  struct Case {
    std::string name, data;
  };
  const Case cases[] = {
      {"not gzip at all", "plain text, no magic"},
      {"cut short", good.substr(0, good.size() - 5)},
      {"header only", good.substr(0, 4)},
      {"garbage after a member", good + "xyz"},
      {"bad checksum", good.substr(0, good.size() - 8) + std::string(8, '\x01')},
  };
  for (const Case& c : cases) {
    base::ByteBuffer sink;
    base::MaybeError err = decodeInPieces(c.data, 5, sink);
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_EQ(err->message().rfind("invalid gzip data: ", 0), 0u) << err->message();
  }
}

}  // namespace
}  // namespace tollcaller::http
