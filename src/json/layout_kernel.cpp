#include "json/layout_kernel.h"

#include <cstdint>
#include <cstring>

#include "json/block_scan.h"

namespace tollcaller::json {
namespace {

using Byte = unsigned char;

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

// Runs up to this length are copied as one fixed-size block; the surplus is overwritten next.
constexpr size_t shortRun = 32;

struct BaselineClassifier {
  static blocks::RawMasks classify(const Byte* p) { return blocks::classify(p); }
};

// The layout of the bytes [begin, end) of a checked document, which start `depth` levels deep
// with nothing owed, outside any string or inside one (the document's start, or a
// checkpoint), into out. The
// last stretch of a document ends with the line feed. Stops early, returning false, when
// `giveUp` turns true (checked about once per buffer's worth of output).
//
// The block classifier is a parameter so that the layout can be built once more for a wider
// instruction set (always inlined into that build's entry points).
template <class Classifier>
__attribute__((always_inline)) inline bool layOutRange(OutputBuffer& out, const Byte* const begin,
                                                       const Byte* const end, size_t depth,
                                                       bool inString, bool last,
                                                       const bool* giveUp) {
  // The hot state lives in locals, so that stores through dst (char, which aliases anything)
  // do not force it back to memory.
  char* dst = out.cursor();
  char* limit = out.limit();
  bool pendingLine = false;  // an opened container's first line, owed until it proves non-empty
  const Byte* run = begin;   // the first byte not yet written or dropped
  blocks::Scanner scanner(inString);

  auto newLine = [&] {
    if (depth <= shortDepth) {
      std::memcpy(dst, lineBreak.bytes, newLineBytes);
      dst += 1 + 2 * depth;
    } else {
      dst = out.deepNewLine(dst, depth);
      limit = out.limit();
    }
  };
  auto flushRun = [&](const Byte* upTo) {
    if (upTo == run) return;
    if (pendingLine) {
      pendingLine = false;
      newLine();
    }
    const auto n = static_cast<size_t>(upTo - run);
    if (n <= shortRun && static_cast<size_t>(end - run) >= shortRun) {
      std::memcpy(dst, run, shortRun);
      dst += n;
    } else {
      dst = out.putLong(dst, run, n);
      limit = out.limit();
    }
  };
  auto escape = [&](const char* text) {
    std::memcpy(dst, text, 6);
    dst += 6;
  };

  // The structural byte or escaped byte at `at`; run already points past it.
  auto layByte = [&](const Byte* at) {
    switch (*at) {
      case ',':
        *dst++ = ',';
        newLine();
        break;
      case ':':
        std::memcpy(dst, ": ", 2);
        dst += 2;
        break;
      case '{':
      case '[':
        if (pendingLine) {
          pendingLine = false;
          newLine();
        }
        *dst++ = static_cast<char>(*at);
        ++depth;
        pendingLine = true;
        break;
      case '}':
      case ']':
        --depth;
        if (pendingLine) {
          pendingLine = false;  // empty: the closer follows the opener at once
        } else {
          newLine();
        }
        *dst++ = static_cast<char>(*at);
        break;
      case '<':
        escape("\\u003c");
        break;
      case '>':
        escape("\\u003e");
        break;
      case '&':
        escape("\\u0026");
        break;
      default:  // 0xE2; inside a checked string the closing quote follows, so at[2] exists
        if (at[1] == 0x80 && (at[2] == 0xA8 || at[2] == 0xA9)) {
          escape(at[2] == 0xA8 ? "\\u2028" : "\\u2029");
          run = at + 3;
        } else {
          run = at;  // another character led by 0xE2 stays in the run
        }
        break;
    }
  };

  // Visits the flagged bytes of each block: structural bytes outside strings, the first byte
  // of each stretch of white space outside strings (the stretch is dropped whole, up to the
  // block's end at the latest), and the bytes to escape inside strings. Everything between
  // two of them (a number, a literal, the plain part of a string) is copied as one run.
  Byte padded[blocks::blockBytes];
  for (const Byte* block = begin; block < end; block += blocks::blockBytes) {
    const Byte* bytes = block;
    if (static_cast<size_t>(end - block) < blocks::blockBytes) {
      // The last partial block is classified from a copy padded with plain letters.
      std::memset(padded, 'x', sizeof padded);
      std::memcpy(padded, block, static_cast<size_t>(end - block));
      bytes = padded;
    }
    const blocks::Masks m = scanner.next(Classifier::classify(bytes));
    const uint64_t space = m.raw.low & ~m.inString;
    uint64_t bits =
        (m.raw.structural & ~m.inString) | (m.raw.special & m.inString) | (space & ~(space << 1));
    for (; bits != 0; bits &= bits - 1) {
      const unsigned i = blocks::lowest(bits);
      const Byte* at = block + i;
      flushRun(at);
      if ((space >> i) & 1) {
        // White space that runs to the block's end leaves no clear bit to find.
        const uint64_t rest = ~(space >> i);
        run = at + (rest == 0 ? blocks::blockBytes - i : blocks::lowest(rest));
      } else {
        run = at + 1;
        layByte(at);
      }
      if (dst >= limit) {
        dst = out.drain(dst);
        limit = out.limit();
        if (giveUp != nullptr && *giveUp) {
          out.keep(dst);
          return false;
        }
      }
    }
  }
  flushRun(end);
  if (last) *dst++ = '\n';
  out.keep(dst);
  return true;
}

bool layOutRangeBaseline(OutputBuffer& out, const Byte* begin, const Byte* end, size_t depth,
                         bool inString, bool last, const bool* giveUp) {
  return layOutRange<BaselineClassifier>(out, begin, end, depth, inString, last, giveUp);
}

#ifdef TOLLCALLER_JSON_AVX2
struct Avx2Classifier {
  __attribute__((target("avx2"))) static blocks::RawMasks classify(const Byte* p) {
    return blocks::classifyAvx2Inline(p);
  }
};

__attribute__((target("avx2"), noinline, flatten)) bool layOutRangeAvx2(
    OutputBuffer& out, const Byte* begin, const Byte* end, size_t depth, bool inString, bool last,
    const bool* giveUp) {
  return layOutRange<Avx2Classifier>(out, begin, end, depth, inString, last, giveUp);
}
#endif

}  // namespace

RangeLayout rangeLayout() {
#ifdef TOLLCALLER_JSON_AVX2
  if (blocks::haveAvx2()) return layOutRangeAvx2;
#endif
  return layOutRangeBaseline;
}

}  // namespace tollcaller::json
