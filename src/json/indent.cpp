#include "json/indent.h"

#include <cstring>
#include <memory>

#include "json/byte_scan.h"
#include "json/char_class.h"

namespace tollcaller::json {
namespace {

using Byte = unsigned char;

// Collects output in one large block and hands it to the sink when full, so the sink sees a
// few big writes however the document is shaped.
class OutputBuffer {
 public:
  static constexpr size_t kCapacity = size_t{1} << 20;

  explicit OutputBuffer(Sink& w) : w_(w), data_(new char[kCapacity]) {}

  void put(const void* bytes, size_t n) {
    if (n > kCapacity - used_) {
      flush();
      if (n > kCapacity) {  // a run longer than the buffer goes out as it is
        w_.write(std::string_view(static_cast<const char*>(bytes), n));
        return;
      }
    }
    std::memcpy(data_.get() + used_, bytes, n);
    used_ += n;
  }

  void put(char c) {
    if (used_ == kCapacity) flush();
    data_[used_++] = c;
  }

  // A line end and the indentation of a line at the given depth.
  void newLine(size_t depth) {
    const size_t n = 1 + 2 * depth;  // at most about 20 KB within the nesting limit
    if (n > kCapacity - used_) flush();
    data_[used_] = '\n';
    std::memset(data_.get() + used_ + 1, ' ', n - 1);
    used_ += n;
  }

  void flush() {
    if (used_ == 0) return;
    w_.write(std::string_view(data_.get(), used_));
    used_ = 0;
  }

 private:
  Sink& w_;
  std::unique_ptr<char[]> data_;
  size_t used_ = 0;
};

// Copies a checked string starting at its opening quote and returns the byte after its
// closing quote. Runs between the bytes that need a look are copied whole.
const Byte* copyString(const Byte* p, const Byte* end, OutputBuffer& out) {
  const Byte* run = p++;
  for (;;) {
    p = scan::skipVerbatim(p, end);
    const Byte c = *p;
    if (c == '"') {
      ++p;
      out.put(run, static_cast<size_t>(p - run));
      return p;
    }
    if (c == '\\') {  // an escape stays as written; its \u digits are ordinary bytes
      p += 2;
      continue;
    }
    const char* escape;
    size_t width = 1;
    if (c == '<') {
      escape = "\\u003c";
    } else if (c == '>') {
      escape = "\\u003e";
    } else if (c == '&') {
      escape = "\\u0026";
    } else if (end - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
      escape = p[2] == 0xA8 ? "\\u2028" : "\\u2029";
      width = 3;
    } else {  // some other character led by 0xE2
      ++p;
      continue;
    }
    out.put(run, static_cast<size_t>(p - run));
    out.put(escape, 6);
    p += width;
    run = p;
  }
}

}  // namespace

MaybeError writeIndented(Sink& w, std::string_view doc) {
  const auto* p = reinterpret_cast<const Byte*>(doc.data());
  const Byte* const end = p + doc.size();
  OutputBuffer out(w);
  size_t depth = 0;

  // The document is known to be well formed, so the layout follows from the tokens alone:
  // no container stack is needed, only the depth.
  for (;;) {
    p = skipSpace(p, end);
    if (p == end) break;
    const Byte c = *p;
    switch (c) {
      case '{':
      case '[': {
        const Byte* next = skipSpace(p + 1, end);
        if (*next == c + 2) {  // empty: its closer follows at once
          const char pair[2] = {static_cast<char>(c), static_cast<char>(c + 2)};
          out.put(pair, 2);
          p = next + 1;
        } else {
          out.put(static_cast<char>(c));
          out.newLine(++depth);
          p = next;
        }
        break;
      }
      case '}':
      case ']':
        out.newLine(--depth);
        out.put(static_cast<char>(c));
        ++p;
        break;
      case ',':
        out.put(',');
        out.newLine(depth);
        ++p;
        break;
      case ':':
        out.put(": ", 2);
        ++p;
        break;
      case '"':
        p = copyString(p, end, out);
        break;
      default: {  // a number or literal, copied as written
        const Byte* start = p;
        while (++p < end && isScalarByte(*p)) {
        }
        out.put(start, static_cast<size_t>(p - start));
        break;
      }
    }
  }
  out.put('\n');
  out.flush();
  return std::nullopt;
}

}  // namespace tollcaller::json
