#include "json/syntax.h"

#include <cstdint>
#include <string>
#include <utility>

#include "json/byte_scan.h"
#include "json/char_class.h"
#include "text/quote.h"

namespace tollcaller::json {
namespace {

using Byte = unsigned char;

Error endOfInput() { return Error("unexpected end of JSON input"); }

Error invalid(Byte c, std::string_view context) {
  std::string message = "invalid character ";
  message += text::quoteByte(c);
  message += ' ';
  message += context;
  return Error(std::move(message));
}

// The message for a byte (or the end, shown as a space) that breaks one of the literals.
Error badLiteral(const Byte* p, const Byte* end, std::string_view word, char expected) {
  std::string context = "in literal ";
  context += word;
  context += " (expecting '";
  context += expected;
  context += "')";
  return invalid(p == end ? Byte{' '} : *p, context);
}

// Checks the rest of a literal after its first letter; returns the byte after it, or null with
// err set.
const Byte* scanLiteral(const Byte* p, const Byte* end, std::string_view word, MaybeError& err) {
  for (size_t i = 1; i < word.size(); ++i, ++p) {
    if (p == end || *p != static_cast<Byte>(word[i])) {
      err = badLiteral(p, end, word, word[i]);
      return nullptr;
    }
  }
  return p;
}

// The rest of a string from a byte that is a backslash or that ends the plain run (a quote, a
// control byte, or the end); returns the byte after the closing quote, or null with err set.
// Kept out of line: escapes and errors are the rare case.
__attribute__((noinline)) const Byte* scanStringRest(const Byte* p, const Byte* end,
                                                     MaybeError& err) {
  for (;;) {
    if (p == end) {
      err = endOfInput();
      return nullptr;
    }
    const Byte c = *p++;
    if (c == '"') return p;
    if (c != '\\') {
      err = invalid(c, "in string literal");
      return nullptr;
    }
    if (p == end) {
      err = invalid(' ', "in string escape code");
      return nullptr;
    }
    switch (*p++) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        break;
      case 'u':
        for (int i = 0; i < 4; ++i, ++p) {
          if (p == end || !isHex(*p)) {
            err = invalid(p == end ? Byte{' '} : *p, "in \\u hexadecimal character escape");
            return nullptr;
          }
        }
        break;
      default:
        err = invalid(p[-1], "in string escape code");
        return nullptr;
    }
    p = scan::skipChecked(p, end);
  }
}

// Checks a string from the byte after its opening quote; returns the byte after the closing
// quote, or null with err set. The common string, plain bytes up to its quote, stays inline.
inline const Byte* scanString(const Byte* p, const Byte* end, MaybeError& err) {
  p = scan::skipChecked(p, end);
  if (p != end && *p == '"') return p + 1;
  return scanStringRest(p, end, err);
}

// One bit per open container, set for an object; the depth says how many bits are live.
class KindStack {
 public:
  void push(bool object, int depth) {
    const auto word = static_cast<size_t>(depth) / 64;
    const uint64_t bit = uint64_t{1} << (static_cast<unsigned>(depth) % 64);
    words_[word] = object ? (words_[word] | bit) : (words_[word] & ~bit);
  }
  bool isObject(int depth) const {
    return ((words_[static_cast<size_t>(depth) / 64] >> (static_cast<unsigned>(depth) % 64)) &
            1u) != 0;
  }

 private:
  uint64_t words_[kMaxDepth / 64 + 1] = {};
};

}  // namespace

MaybeError checkSyntax(std::string_view body) {
  const auto* p = reinterpret_cast<const Byte*>(body.data());
  const Byte* const end = p + body.size();
  KindStack kinds;
  int depth = 0;  // open containers
  MaybeError err;
  Byte c;

// Where a value must begin.
value:
  p = skipSpace(p, end);
  if (p == end) return endOfInput();
  c = *p;
  switch (c) {
    case '{':
    case '[':
      if (depth == kMaxDepth) return invalid(c, "exceeded max depth");
      kinds.push(c == '{', depth++);
      p = skipSpace(p + 1, end);
      if (p == end) return endOfInput();
      if (*p == c + 2) {  // '}' and ']' sit two codes above their openers
        ++p;
        --depth;
        goto after_value;
      }
      if (c == '{') goto key;
      goto value;
    case '"':
      p = scanString(p + 1, end, err);
      if (p == nullptr) return err;
      goto after_value;
    case '-':
      ++p;
      if (p == end) return invalid(' ', "in numeric literal");
      if (*p == '0') {
        ++p;
        goto fraction;
      }
      if (!isDigit(*p)) return invalid(*p, "in numeric literal");
      ++p;
      goto integer;
    case '0':
      ++p;
      goto fraction;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      ++p;
      goto integer;
    case 't':
      p = scanLiteral(p + 1, end, "true", err);
      if (p == nullptr) return err;
      goto after_value;
    case 'f':
      p = scanLiteral(p + 1, end, "false", err);
      if (p == nullptr) return err;
      goto after_value;
    case 'n':
      p = scanLiteral(p + 1, end, "null", err);
      if (p == nullptr) return err;
      goto after_value;
    default:
      return invalid(c, "looking for beginning of value");
  }

// The rest of a number after its first integer digit (not a leading zero). A number ends at
// the first byte that cannot continue it; that byte is then judged as what follows a value.
integer:
  while (p < end && isDigit(*p)) ++p;
fraction:
  if (p < end && *p == '.') {
    ++p;
    if (p == end) return invalid(' ', "after decimal point in numeric literal");
    if (!isDigit(*p)) return invalid(*p, "after decimal point in numeric literal");
    while (++p < end && isDigit(*p)) {
    }
  }
  if (p < end && (*p | 0x20) == 'e') {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end) return invalid(' ', "in exponent of numeric literal");
    if (!isDigit(*p)) return invalid(*p, "in exponent of numeric literal");
    while (++p < end && isDigit(*p)) {
    }
  }
  goto after_value;

// Just after a complete value.
after_value:
  p = skipSpace(p, end);
  if (depth == 0) {
    if (p != end) return invalid(*p, "after top-level value");
    return std::nullopt;
  }
  if (p == end) return endOfInput();
  c = *p++;
  if (kinds.isObject(depth - 1)) {
    if (c == ',') {
      p = skipSpace(p, end);
      if (p == end) return endOfInput();
      goto key;
    }
    if (c == '}') {
      --depth;
      goto after_value;
    }
    return invalid(c, "after object key:value pair");
  }
  if (c == ',') goto value;
  if (c == ']') {
    --depth;
    goto after_value;
  }
  return invalid(c, "after array element");

// Where an object key must begin; p is at a byte that is not white space.
key:
  if (*p != '"') return invalid(*p, "looking for beginning of object key string");
  p = scanString(p + 1, end, err);
  if (p == nullptr) return err;
  p = skipSpace(p, end);
  if (p == end) return endOfInput();
  if (*p != ':') return invalid(*p, "after object key");
  ++p;
  goto value;
}

}  // namespace tollcaller::json
