#include "json/indent.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "base/byte_buffer.h"
#include "json/block_scan.h"

namespace tollcaller::json {
namespace {

using Byte = unsigned char;

// A line feed and then spaces: a new line of up to kShortDepth levels is one fixed-size copy.
constexpr size_t kShortDepth = 31;
constexpr size_t kNewLineBytes = 64;
constexpr struct NewLine {
  char bytes[kNewLineBytes];
  constexpr NewLine() : bytes() {
    bytes[0] = '\n';
    for (size_t i = 1; i < kNewLineBytes; ++i) bytes[i] = ' ';
  }
} kNewLine{};

// Runs up to this length are copied as one fixed-size block; the surplus is overwritten next.
constexpr size_t kShortRun = 32;

// The memory the output is collected in before it goes to the sink in writes of about 1 MiB.
// Past the capacity lie kSlack spare bytes, so one flagged byte's worth of fixed-size copies
// (a new line, a run, another new line: at most 160 bytes) always fits before the fill level is
// tested again.
class OutputBuffer {
 public:
  static constexpr size_t kCapacity = size_t{1} << 20;
  static constexpr size_t kSlack = 256;

  // A small document starts with a small buffer, since fresh memory costs a page fault per page
  // touched; the first time it fills up, the output is evidently large and the full buffer
  // takes over.
  OutputBuffer(Sink& w, size_t docSize) : w_(w) {
    const size_t want = docSize * 2 + 4096;
    allocate(want < kCapacity ? want : kCapacity);
  }

  char* begin() const { return data_; }
  char* limit() const { return data_ + capacity_; }

  // Hands the bytes up to end to the sink; returns where writing starts again.
  char* drain(char* end) {
    const auto n = static_cast<size_t>(end - data_);
    if (n != 0) w_.write(std::string_view(data_, n));
    if (capacity_ < kCapacity) allocate(kCapacity);
    return data_;
  }

  // A run too long for the fixed-size copy.
  char* putLong(char* dst, const Byte* run, size_t n) {
    if (n > static_cast<size_t>(limit() + kSlack - dst)) {
      dst = drain(dst);
      if (n > capacity_) {  // longer than the buffer: it goes out as it is
        w_.write(std::string_view(reinterpret_cast<const char*>(run), n));
        return dst;
      }
    }
    std::memcpy(dst, run, n);
    return dst + n;
  }

  // A new line deeper than the fixed-size copy reaches (at most about 20 KB).
  char* deepNewLine(char* dst, size_t depth) {
    const size_t n = 1 + 2 * depth;
    if (n > static_cast<size_t>(limit() + kSlack - dst)) dst = drain(dst);
    *dst = '\n';
    std::memset(dst + 1, ' ', n - 1);
    return dst + n;
  }

 private:
  // A full-size buffer lives in one huge-page mapping where the platform has them; the plain
  // heap is the fallback, and a refused heap block keeps the buffer that is already there.
  void allocate(size_t capacity) {
    if (capacity == kCapacity && mapped_.reserve(kCapacity + kSlack)) {
      data_ = const_cast<char*>(mapped_.data());
      heap_.reset();
      capacity_ = capacity;
      return;
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[capacity + kSlack]);
    if (block == nullptr && data_ != nullptr) return;
    if (block == nullptr) std::abort();  // not even a small buffer: nothing can be printed
    heap_ = std::move(block);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  Sink& w_;
  ByteBuffer mapped_;
  std::unique_ptr<char[]> heap_;
  char* data_ = nullptr;
  size_t capacity_ = 0;
};

struct BaselineClassifier {
  static blocks::RawMasks classify(const Byte* p) { return blocks::classify(p); }
};

// The layout of a whole document, with the block classifier as a parameter so that it can be
// built once more for a wider instruction set (always inlined into that build's entry point).
template <class Classifier>
__attribute__((always_inline)) inline void layOut(Sink& w, std::string_view doc) {
  const auto* const begin = reinterpret_cast<const Byte*>(doc.data());
  const Byte* const end = begin + doc.size();
  OutputBuffer out(w, doc.size());

  // The hot state lives in locals, so that stores through dst (char, which aliases anything)
  // do not force it back to memory.
  char* dst = out.begin();
  char* limit = out.limit();
  size_t depth = 0;
  bool pendingLine = false;  // an opened container's first line, owed until it proves non-empty
  const Byte* run = begin;   // the first byte not yet written or dropped
  blocks::Scanner scanner;

  auto newLine = [&] {
    if (depth <= kShortDepth) {
      std::memcpy(dst, kNewLine.bytes, kNewLineBytes);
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
    if (n <= kShortRun && static_cast<size_t>(end - run) >= kShortRun) {
      std::memcpy(dst, run, kShortRun);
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
  Byte padded[blocks::kBlock];
  for (const Byte* block = begin; block < end; block += blocks::kBlock) {
    const Byte* bytes = block;
    if (static_cast<size_t>(end - block) < blocks::kBlock) {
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
        run = at + (rest == 0 ? blocks::kBlock - i : blocks::lowest(rest));
      } else {
        run = at + 1;
        layByte(at);
      }
      if (dst >= limit) {
        dst = out.drain(dst);
        limit = out.limit();
      }
    }
  }
  flushRun(end);
  *dst++ = '\n';
  out.drain(dst);
}

#ifdef TOLLCALLER_JSON_AVX2
struct Avx2Classifier {
  __attribute__((target("avx2"))) static blocks::RawMasks classify(const Byte* p) {
    return blocks::classifyAvx2(p);
  }
};

__attribute__((target("avx2"), noinline)) void layOutAvx2(Sink& w, std::string_view doc) {
  layOut<Avx2Classifier>(w, doc);
}
#endif

}  // namespace

MaybeError writeIndented(Sink& w, std::string_view doc) {
#ifdef TOLLCALLER_JSON_AVX2
  if (blocks::haveAvx2()) {
    layOutAvx2(w, doc);
    return std::nullopt;
  }
#endif
  layOut<BaselineClassifier>(w, doc);
  return std::nullopt;
}

}  // namespace tollcaller::json
