// Every build of the layout kernel (portable, the target's baseline, AVX2 where the processor
// has it) must write exactly the plain layout, whatever the output buffer's size: its drains
// fall after every kind of flagged byte, an empty container's owed line among them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/sink.h"
#include "json/checkpoints.h"
#include "json/layout_classify.h"
#include "json/layout_kernel.h"
#include "json/output_buffer.h"
#include "json/syntax.h"
#include "plain_layout.h"
#include "repeat.h"

namespace tollcaller::json {
namespace {

using testing::plainLayout;
using testing::repeat;
using Byte = unsigned char;

// Lays out the whole document in one range call: depth 0, outside a string, with the final-stretch
// flag true (StretchesJoinUp passes false for every stretch but the last). The full argument is
// passed to OutputBuffer, so different values move where drains fall.
std::string layOut(RangeLayout range, std::string_view doc, size_t full) {
  base::StringSink sink;
  OutputBuffer out(sink, doc.size(), full);
  const auto* begin = reinterpret_cast<const Byte*>(doc.data());
  EXPECT_TRUE(range(out, begin, begin + doc.size(), 0, false, true, nullptr));
  // Flushes what is still buffered, which would otherwise be missing from sink.text().
  out.flush();
  return sink.text();
}

// Documents that reach every path: nesting across the table's depth (15) and the short new
// line's (31), empty containers with and without white space, at block edges and across them,
// runs of every length around 32 and 128 bytes, escapes, U+2028 and other 0xE2 characters next
// to block edges, and white space filling whole blocks.
class EdgeDocument {
 public:
  explicit EdgeDocument(unsigned seed) : rng_(seed) {}

  // Resets doc_, so each call builds a fresh array of 30 values, each preceded by random white
  // space.
  std::string make() {
    doc_ = "[";
    for (int i = 0; i < 30; ++i) {
      if (i != 0) doc_ += ',';
      blank();
      value(0);
    }
    doc_ += ']';
    return doc_;
  }

 private:
  void blank() {
    static const char* const blanks[] = {"", "", "", " ", "\n\t"};
    // pick runs 0 to 5: half the time nothing, one sixth a space, one sixth a newline and tab, and
    // one sixth 64 to 143 spaces, enough to fill whole blocks.
    const auto pick = rng_() % 6;
    doc_ += pick == 5 ? std::string(64 + rng_() % 80, ' ') : std::string(blanks[pick]);
  }
  void str() {
    static const char* const pieces[] = {"a",
                                         "<",
                                         ">",
                                         "&",
                                         "\\\"",
                                         "\\\\",
                                         "\xe2\x80\xa8",
                                         "\xe2\x80\xa9",
                                         "\xe2\x82\xac",
                                         "\xc3\xa9",
                                         ",:{}[]"};
    doc_ += '"';
    // One time in three the run is 0 to 199 bytes, otherwise 0 to 39, so runs fall around both the
    // 32-byte and 128-byte marks.
    doc_ += std::string(rng_() % 3 == 0 ? rng_() % 200 : rng_() % 40, 'x');
    // Adds up to three pieces: escapes, characters led by E2, HTML-sensitive bytes and structural
    // bytes, all kept inside the string.
    for (auto n = rng_() % 4; n > 0; --n) doc_ += pieces[rng_() % 11];
    doc_ += '"';
  }
  void value(size_t depth) {
    // At depth 40 or more only kind 0, a number, is chosen, which ends the recursion. A chain
    // started at depth 39 can still reach 78.
    const auto kind = depth < 40 ? rng_() % 8 : 0;
    if (kind == 7) {  // a chain of arrays around one value
      const size_t levels = 10 + rng_() % 30;
      doc_ += repeat("[", levels);
      value(depth + levels);
      doc_ += repeat("]", levels);
    } else if (kind >= 4) {
      // Kinds 4 and 6 give objects and kind 5 an array; kind 7 was taken above.
      const bool object = kind % 2 == 0;
      doc_ += object ? '{' : '[';
      blank();
      // i = n - n gives i the same type as n, starting at zero. n = 0 gives an empty container,
      // possibly with white space inside.
      for (auto n = rng_() % 4, i = n - n; i < n; ++i) {
        if (i != 0) doc_ += ',';
        blank();
        if (object) {
          str();
          blank();
          doc_ += ':';
          blank();
        }
        value(depth + 1);
        blank();
      }
      doc_ += object ? '}' : ']';
    } else if (kind >= 2) {
      str();
    } else {
      // Kind 0 gives a number such as 12345.25e-3, kind 1 the literal true.
      doc_ += kind == 0 ? std::to_string(rng_() % 100000) + ".25e-3" : std::string("true");
    }
  }

  std::mt19937 rng_;
  std::string doc_;
};

TEST(LayoutKernel, EveryBuildWritesThePlainLayout) {
  const std::vector<NamedLayout> kernels = rangeLayouts();
  // Expects at least two builds: the portable one and the target baseline.
  ASSERT_GE(kernels.size(), 2u);
  std::vector<std::string> docs = {
      "0",
      "\"\"",
      " [ ] ",
      "{}",
      "[[[[]]]]",
      "[{},[],{\"a\":[]},[ ],{ }]",
      "\"" + std::string(300, 'y') + "\xe2\x80\xa8\"",
      repeat("[", 40) + "{\"k\":{}}" + repeat("]", 40),
      repeat("{\"a\":[", 20) + "[]" + repeat("]}", 20),
  };
  for (unsigned seed = 0; seed < 60; ++seed) docs.push_back(EdgeDocument(seed).make());
  for (const std::string& base : docs) {
    // Only documents that pass checkSyntax are laid out, as the kernels expect checked input.
    ASSERT_FALSE(checkSyntax(base)) << base;
    // Leading spaces move every byte to another place relative to the block edges.
    for (size_t shift : {size_t{0}, size_t{1}, size_t{31}, size_t{63}}) {
      const std::string doc = std::string(shift, ' ') + base;
      const std::string want = plainLayout(doc);
      for (const NamedLayout& kernel : kernels) {
        // 4099 is an odd size, so drains fall off any block boundary.
        for (size_t full : {size_t{512}, size_t{4099}, OutputBuffer::fullCapacity}) {
          ASSERT_EQ(layOut(kernel.range, doc, full), want)
              << kernel.name << " buffer " << full << " shift " << shift << "\n"
              << doc;
        }
      }
    }
  }
}

// Taken up at each checkpoint with the depth and string state the check noted, every build
// writes the same bytes as in one piece.
TEST(LayoutKernel, StretchesJoinUp) {
  std::string doc = "[";
  for (unsigned seed = 100; seed < 130; ++seed)
    doc += (seed != 100 ? "," : "") + EdgeDocument(seed).make();
  doc += "]";
  const std::string want = plainLayout(doc);
  // A spacing of 97 puts checkpoints at many unaligned places, inside strings too.
  Checkpoints marks(97);
  ASSERT_TRUE(marks.reserve(doc.size()));
  ASSERT_FALSE(checkSyntax(doc, &marks));
  ASSERT_GT(marks.points().size(), 50u);
  const auto* begin = reinterpret_cast<const Byte*>(doc.data());
  for (const NamedLayout& kernel : rangeLayouts()) {
    base::StringSink sink;
    OutputBuffer out(sink, doc.size(), 4099);
    const Byte* from = begin;
    size_t depth = 0;
    bool inString = false;
    for (const Checkpoint& point : marks.points()) {
      // Each stretch ends at a checkpoint, is not final, and starts from the state noted at the
      // previous one.
      ASSERT_TRUE(kernel.range(out, from, begin + point.offset, depth, inString, false, nullptr));
      from = begin + point.offset;
      depth = point.depth;
      inString = point.inString;
    }
    // The last stretch runs to the end of the document with the final flag set.
    ASSERT_TRUE(kernel.range(out, from, begin + doc.size(), depth, inString, true, nullptr));
    out.flush();
    EXPECT_TRUE(sink.text() == want) << kernel.name;
  }
}

TEST(LayoutKernel, EveryCorpusFileAsThePlainLayout) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(TOLLCALLER_TESTDATA_DIR) / "jsontestsuite";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  size_t laidOut = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // Reads each file whole, in binary, so bytes are checked exactly as stored.
    std::string doc(static_cast<size_t>(fs::file_size(entry.path())), '\0');
    in.read(doc.data(), static_cast<std::streamsize>(doc.size()));
    // Files that checkSyntax refuses are skipped, since only accepted documents are laid out.
    if (checkSyntax(doc)) continue;
    ++laidOut;
    for (const NamedLayout& kernel : rangeLayouts()) {
      EXPECT_EQ(layOut(kernel.range, doc, OutputBuffer::fullCapacity), plainLayout(doc))
          << kernel.name << " " << entry.path().filename();
    }
  }
  // Fails if the directory held too few accepted files to mean anything.
  EXPECT_GT(laidOut, 100u);
}

#ifdef TOLLCALLER_JSON_AVX2
// These wrappers are compiled for the avx2 target, so they can call the AVX2 helpers. The test
// only calls them after the run-time check below.
__attribute__((target("avx2"))) layout::Masks classifyAvx2(const Byte* p) {
  return layout::classifyAvx2(p);
}
__attribute__((target("avx2"))) bool quietAvx2(const Byte* p) { return layout::quietAvx2(p); }

TEST(LayoutKernel, Avx2ClassesAgreeWithThePortableOnes) {
  // Skips on processors without AVX2 rather than running instructions they lack.
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  Byte block[blocks::blockBytes];
  std::mt19937 rng(3);
  // The first 64 rounds fill blocks by formula, the rest at random.
  for (int round = 0; round < 64 + 2000; ++round) {
    for (size_t i = 0; i < sizeof block; ++i) {
      // First every byte value at every place, then random blocks.
      block[i] =
          static_cast<Byte>(round < 64 ? (static_cast<size_t>(round) * 64 + i) % 256 : rng() % 256);
    }
    const layout::Masks got = classifyAvx2(block), want = layout::classifyPortable(block);
    EXPECT_EQ(got.quote, want.quote) << round;
    EXPECT_EQ(got.backslash, want.backslash) << round;
    EXPECT_EQ(got.structural, want.structural) << round;
    EXPECT_EQ(got.special, want.special) << round;
    EXPECT_EQ(got.blank, want.blank) << round;
    // A block is quiet exactly when it has no quote, backslash or special byte.
    EXPECT_EQ(quietAvx2(block), (want.quote | want.backslash | want.special) == 0) << round;
  }
}
#endif

}  // namespace
}  // namespace tollcaller::json
