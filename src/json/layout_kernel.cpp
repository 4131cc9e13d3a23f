// The layout kernel: the step tables, the kernel itself and its builds per instruction set. It is
// longer than other files on purpose: the kernel is one function (see layOutRange) and its tables
// belong next to it.
#include "json/layout_kernel.h"

#include <cstdint>
#include <cstring>

#include "json/block_scan.h"
#include "json/layout_classify.h"

namespace tollcaller::json {
namespace {

using Byte = unsigned char;

// What a flagged byte writes, as a class: each class but `slow` is one fixed-size copy from a
// table row chosen by the class and the depth, so the common bytes take no branch on their value.
enum StepClass : uint8_t {
  comma,
  colon,
  openBrace,
  openBracket,
  closeBrace,
  closeBracket,
  lessThan,
  greaterThan,
  ampersand,
  slow,  // white space, 0xE2, and everything deeper than the table reaches
  stepClasses = slow
};

// The table covers the depths below fastDepth: an opener's row there (the opener, a line feed and
// the next level's indentation) still fits the 32-byte copy. Rows are 64 bytes, sixteen to a
// class, so that one index finds a row.
constexpr size_t fastDepth = 15;
constexpr size_t tableDepths = 16;
constexpr size_t copyBytes = 32;

// A closer right after its opener (nothing written since: the opener's first line is owed)
// takes that line back and writes only its own byte, the last of its text: "{}" on one line.
// Both fields are zero for the other classes, so that the one path serves every class.
struct alignas(64) StepRow {
  char text[copyBytes] = {};
  int64_t backIfEmpty = 0;  // the owed line's length
  int64_t skipIfEmpty = 0;  // the text's bytes before the closer
  int64_t length = 0;       // how much of the text counts
  int64_t unused = 0;
};

struct StepTables {
  StepRow rows[stepClasses * tableDepths];  // by class, then depth: one index finds a row
  int64_t deeper[stepClasses];  // by class alone, so that the depth never waits for a load
  bool opens[stepClasses];
  uint8_t classOf[256];

  constexpr StepTables() : rows(), deeper(), opens(), classOf() {
    for (int c = 0; c < 256; ++c) classOf[c] = slow;
    const char bytes[stepClasses] = {',', ':', '{', '[', '}', ']', '<', '>', '&'};
    for (unsigned k = 0; k < stepClasses; ++k) {
      classOf[static_cast<Byte>(bytes[k])] = static_cast<uint8_t>(k);
    }
    deeper[openBrace] = deeper[openBracket] = 1;
    deeper[closeBrace] = deeper[closeBracket] = -1;
    opens[openBrace] = opens[openBracket] = true;
    for (size_t d = 0; d < fastDepth; ++d) {
      put(comma, d, ",\n", 2 * d, "");
      put(colon, d, ": ", 0, "");
      put(openBrace, d, "{\n", 2 * d + 2, "");
      put(openBracket, d, "[\n", 2 * d + 2, "");
      put(closeBrace, d, "\n", d == 0 ? 0 : 2 * d - 2, "}");
      put(closeBracket, d, "\n", d == 0 ? 0 : 2 * d - 2, "]");
      for (unsigned k : {closeBrace, closeBracket}) {
        StepRow& row = rows[k * tableDepths + d];
        row.backIfEmpty = static_cast<int64_t>(1 + 2 * d);
        row.skipIfEmpty = row.length - 1;
      }
      put(lessThan, d, "\\u003c", 0, "");
      put(greaterThan, d, "\\u003e", 0, "");
      put(ampersand, d, "\\u0026", 0, "");
    }
  }

  // The row's text: head, then `spaces` spaces, then tail.
  constexpr void put(unsigned k, size_t d, const char* head, size_t spaces, const char* tail) {
    StepRow& row = rows[k * tableDepths + d];
    size_t n = 0;
    for (; *head != '\0'; ++head) row.text[n++] = *head;
    for (size_t s = 0; s < spaces; ++s) row.text[n++] = ' ';
    for (; *tail != '\0'; ++tail) row.text[n++] = *tail;
    row.length = static_cast<int64_t>(n);
  }
};

constexpr StepTables steps{};

// A line feed and then spaces: a new line of up to shortDepth levels is one fixed-size copy.
constexpr size_t shortDepth = 31;
constexpr size_t newLineBytes = 64;
constexpr struct NewLine {
  char bytes[newLineBytes];
  constexpr NewLine() : bytes() {
    bytes[0] = '\n';
    for (size_t i = 1; i < newLineBytes; ++i) bytes[i] = ' ';
  }
} lineBreak{};

// Runs up to this length are copied in 32-byte pieces, the last one overlapping what comes next
// (OutputBuffer::slack has room for them and the flagged byte's writes after); longer ones go
// through memcpy.
constexpr size_t mediumRun = 128;

// The end of a stretch is laid out from a copy padded with plain letters, so that every
// fixed-size read of a run stays inside memory of ours: the last blocks, and room behind them.
constexpr size_t tailFrom = blocks::blockBytes + copyBytes;
constexpr size_t paddedBytes = 3 * blocks::blockBytes;

// The layout of the bytes [begin, end) of a checked document, which start `depth` levels deep
// with nothing owed, outside any string or inside one (the document's start, or a checkpoint),
// into out. The last stretch of a document ends with the line feed. Stops early, returning false,
// when `giveUp` turns true (checked about once per buffer's worth of output).
//
// One function on purpose, longer than the rest of the code base allows: it is the printer's
// inner loop, and its state (the output cursor, the run, the depth, the owed line) has to stay
// in registers, which a split into functions taking that state by reference would undo. The
// classifier is a parameter so that the same source is built once per instruction set.
//
// Each block gives the flagged bytes: structural bytes outside strings, the first byte of each
// stretch of white space outside strings (the stretch is dropped whole, up to the block's end at
// the latest), and the bytes to escape inside strings. The run before a flagged byte (a number,
// a literal, the plain part of a string) is copied as one piece, and the flagged byte's own
// output (",", a new line and its indentation, say) as one row of the step table. An opener
// writes its container's first line at once; a closer that finds nothing written since takes it
// back, which is how an empty container stays "{}".
template <class Classifier>
__attribute__((always_inline)) inline bool layOutRange(OutputBuffer& out, const Byte* const begin,
                                                       const Byte* const end, size_t depth,
                                                       bool inString, bool last,
                                                       const bool* giveUp) {
  // The hot state lives in locals, so that stores through dst (char, which aliases anything)
  // do not force it back to memory.
  char* dst = out.cursor();
  char* limit = out.limit();
  bool owed = false;        // the output ends in an opener's first line
  const Byte* run = begin;  // the first byte not yet written or dropped
  blocks::Scanner scanner(inString);
  bool quiet = inString;  // the next block starts inside a long string, no backslash before it
  // Hands the output so far to the sink. An owed line goes out only once its container proves
  // non-empty: it is kept.
  auto drainFull = [&] {
    dst = out.drain(dst, owed ? 1 + 2 * depth : 0);
    limit = out.limit();
  };
  if (dst >= limit) drainFull();  // what an earlier stretch left may reach into the slack

  auto newLine = [&](size_t levels) {
    if (levels <= shortDepth) {
      std::memcpy(dst, lineBreak.bytes, newLineBytes);
      dst += 1 + 2 * levels;
    } else {
      dst = out.deepNewLine(dst, levels);
      limit = out.limit();
    }
  };
  // The run [run, upTo), which may be read 32 bytes at a time up to upTo + 31.
  auto copyRun = [&](const Byte* upTo) {
    const auto n = static_cast<size_t>(upTo - run);
    Classifier::copy32(dst, run);
    if (__builtin_expect(n > copyBytes, 0)) {
      if (n <= mediumRun) {
        for (size_t k = copyBytes; k < n; k += copyBytes) Classifier::copy32(dst + k, run + k);
      } else {
        dst = out.putLong(dst, run, n);
        limit = out.limit();
        return;
      }
    }
    dst += n;
  };
  // White space, 0xE2, and any flagged byte too deep for the table; `blank` is the block's white
  // space outside strings, as bits from `at`; `empty` that the output ends in an opener's line.
  auto slowStep = [&](const Byte* at, uint64_t blank, bool empty) {
    owed = false;
    const Byte c = *at;
    run = at + 1;
    if (c <= 0x20) {
      // Bits from above the block come in clear, so only white space that fills the whole
      // block leaves no clear bit to find.
      const uint64_t rest = ~blank;
      run = at + (rest == 0 ? blocks::blockBytes : blocks::lowest(rest));
      owed = empty;  // an owed line stays owed
      return;
    }
    const char* escapeText = nullptr;
    switch (c) {
      case ',':
        *dst++ = ',';
        newLine(depth);
        break;
      case ':':
        std::memcpy(dst, ": ", 2);
        dst += 2;
        break;
      case '{':
      case '[':
        *dst++ = static_cast<char>(c);
        newLine(++depth);
        owed = true;
        break;
      case '}':
      case ']':
        if (empty) {
          dst -= 1 + 2 * depth;  // empty: the closer follows the opener at once
        } else {
          newLine(depth - 1);
        }
        --depth;
        *dst++ = static_cast<char>(c);
        break;
      case '<':
        escapeText = "\\u003c";
        break;
      case '>':
        escapeText = "\\u003e";
        break;
      case '&':
        escapeText = "\\u0026";
        break;
      default:  // 0xE2; inside a checked string the closing quote follows, so at[2] exists
        if (at[1] == 0x80 && (at[2] == 0xA8 || at[2] == 0xA9)) {
          escapeText = at[2] == 0xA8 ? "\\u2028" : "\\u2029";
          run = at + 3;
        } else {
          run = at;  // another character led by 0xE2 stays in the run
        }
        break;
    }
    if (escapeText != nullptr) {
      std::memcpy(dst, escapeText, 6);
      dst += 6;
    }
  };
  // The blocks of the document, then those of the padded copy of its end; run points into the
  // copy as well once the blocks come from there. (One loop rather than a function for a block:
  // a lambda would not be built for the kernel's instruction set.)
  alignas(64) Byte padded[paddedBytes];
  size_t tail = 0;
  const Byte* bytes = begin;
  for (bool copied = false;; bytes += blocks::blockBytes) {
    if (!copied && static_cast<size_t>(end - bytes) < tailFrom) {
      copied = true;
      // The run so far goes out first, exactly; an escaped U+2028 may have taken it a byte
      // or two into the copy already.
      const Byte* from = padded;
      if (run < bytes) {
        owed = false;
        dst = out.putLong(dst, run, static_cast<size_t>(bytes - run));
        limit = out.limit();
      } else {
        from += run - bytes;
      }
      if (dst >= limit) drainFull();
      tail = static_cast<size_t>(end - bytes);
      std::memset(padded, 'x', sizeof padded);
      std::memcpy(padded, bytes, tail);
      run = from;
      bytes = padded;
    }
    if (copied && bytes >= padded + tail) break;
    // The fill level is tested once a block: OutputBuffer::slack holds a whole block's output.
    if (__builtin_expect(dst >= limit, 0)) {
      drainFull();
      if (giveUp != nullptr && *giveUp) {
        out.keep(dst);
        return false;
      }
    }
    // A block wholly inside a string with nothing to escape stays in the run unclassified; the
    // string state carries over unchanged, as no escape reaches into it.
    if (quiet && Classifier::quiet(bytes)) continue;
    const layout::Masks c = Classifier::classify(bytes);
    blocks::RawMasks raw;
    raw.quote = c.quote;
    raw.backslash = c.backslash;
    const uint64_t inStr = scanner.next(raw).inString;
    // Worth a look only after a long stretch of string: the last half of this block.
    quiet = (inStr >> 32) == 0xFFFFFFFF && (c.backslash >> 63) == 0;
    const uint64_t blank = c.blank & ~inStr;
    uint64_t bits = (c.structural & ~inStr) | (c.special & inStr) | (blank & ~(blank << 1));
    for (; bits != 0; bits &= bits - 1) {
      const unsigned i = blocks::lowest(bits);
      const Byte* at = bytes + i;
      const bool empty = owed & (at == run);
      copyRun(at);
      const unsigned k = steps.classOf[*at];
      if (__builtin_expect(k < stepClasses && depth < fastDepth, 1)) {
        const StepRow& row = steps.rows[k * tableDepths + depth];
        const int64_t ifEmpty = -static_cast<int64_t>(empty);
        const int64_t skip = row.skipIfEmpty & ifEmpty;
        dst -= row.backIfEmpty & ifEmpty;
        Classifier::copy32(dst, row.text + skip);
        dst += row.length - skip;
        depth = static_cast<size_t>(static_cast<int64_t>(depth) + steps.deeper[k]);
        owed = steps.opens[k];
        run = at + 1;
      } else {
        slowStep(at, blank >> i, empty);
      }
    }
  }
  copyRun(padded + tail);
  if (last) *dst++ = '\n';
  out.keep(dst);
  return true;
}

template <layout::Masks (*fn)(const Byte*)>
struct Classifier {
  __attribute__((always_inline)) static layout::Masks classify(const Byte* p) { return fn(p); }
  __attribute__((always_inline)) static void copy32(char* dst, const void* src) {
    std::memcpy(dst, src, copyBytes);
  }
  static constexpr bool quiet(const Byte*) { return false; }  // not worth it without AVX2
};

bool layOutRangePortable(OutputBuffer& out, const Byte* begin, const Byte* end, size_t depth,
                         bool inString, bool last, const bool* giveUp) {
  return layOutRange<Classifier<layout::classifyPortable>>(out, begin, end, depth, inString, last,
                                                           giveUp);
}

bool layOutRangeBaseline(OutputBuffer& out, const Byte* begin, const Byte* end, size_t depth,
                         bool inString, bool last, const bool* giveUp) {
  return layOutRange<Classifier<layout::classifyBaseline>>(out, begin, end, depth, inString, last,
                                                           giveUp);
}

#ifdef TOLLCALLER_JSON_AVX2
struct Avx2Classifier {
  __attribute__((target("avx2,bmi"))) static layout::Masks classify(const Byte* p) {
    return layout::classifyAvx2(p);
  }
  __attribute__((target("avx2,bmi"))) static bool quiet(const Byte* p) {
    return layout::quietAvx2(p);
  }
  // memcpy would be two 16-byte moves in a build tuned for processors of every kind.
  __attribute__((target("avx2,bmi"))) static void copy32(char* dst, const void* src) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm256_loadu_si256(static_cast<const __m256i*>(src)));
  }
};

__attribute__((target("avx2,bmi"), noinline, flatten)) bool layOutRangeAvx2(
    OutputBuffer& out, const Byte* begin, const Byte* end, size_t depth, bool inString, bool last,
    const bool* giveUp) {
  return layOutRange<Avx2Classifier>(out, begin, end, depth, inString, last, giveUp);
}

bool haveAvx2() {
  static const bool have =
      __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0;
  return have;
}
#endif

}  // namespace

RangeLayout rangeLayout() {
#ifdef TOLLCALLER_JSON_AVX2
  if (haveAvx2()) return layOutRangeAvx2;
#endif
  return layOutRangeBaseline;
}

std::vector<NamedLayout> rangeLayouts() {
  std::vector<NamedLayout> all{{"portable", layOutRangePortable},
                               {"baseline", layOutRangeBaseline}};
#ifdef TOLLCALLER_JSON_AVX2
  if (haveAvx2()) all.push_back({"avx2", layOutRangeAvx2});
#endif
  return all;
}

}  // namespace tollcaller::json
