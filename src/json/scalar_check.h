// The syntax check: a state machine over the bytes, which looks at each token once and skips the
// runs inside strings and numbers a vector at a time (byte_scan.h, number_run.h).
//
// Longer than the other files of this folder because it holds the checker's state machine
// (check, below), one function for the reason given there.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "json/byte_scan.h"
#include "json/char_class.h"
#include "json/number_run.h"
#include "json/syntax.h"
#include "text/quote.h"

namespace tollcaller::json::detail {

using Byte = unsigned char;

inline base::Error endOfInput() { return base::Error("unexpected end of JSON input"); }

inline base::Error invalid(Byte c, std::string_view context) {
  std::string message = "invalid character ";
  message += text::quoteByte(c);
  message += ' ';
  message += context;
  return base::Error(std::move(message));
}

// The message for a byte (or the end, shown as a space) that breaks one of the literals.
inline base::Error badLiteral(const Byte* p, const Byte* end, std::string_view word,
                              char expected) {
  std::string context = "in literal ";
  context += word;
  context += " (expecting '";
  context += expected;
  context += "')";
  return invalid(p == end ? Byte{' '} : *p, context);
}

// Where the checker reads: [p, end) so far. more() is asked only at end and either moves end on
// (true) or says the document ends there (false). A whole body in memory never has more; bytes
// still arriving have more until the last of them.
struct WholeBody {
  const Byte* end;
  bool more() const { return false; }
};

struct ArrivingBody {
  const Byte* base;
  const Byte* end;
  ArrivingBytes& source;

  bool more() {
    const auto have = static_cast<size_t>(end - base);
    const size_t now = source.more(have);
    if (now <= have) return false;
    end = base + now;
    return true;
  }
};

// True when a byte is there at p, asking for more at the end.
template <class In>
inline bool have(const Byte* p, In& in) {
  return p != in.end || in.more();
}

template <class In>
inline const Byte* skipSpaceIn(const Byte* p, In& in) {
  // Compact documents have no white space at all: one test says so.
  if (p != in.end && *p > ' ') return p;
  for (;;) {
    p = skipSpace(p, in.end);
    if (p != in.end || !in.more()) return p;
  }
}

template <class In>
inline const Byte* skipDigitsIn(const Byte* p, In& in) {
  for (;;) {
    p = scan::skipDigits(p, in.end);
    if (p != in.end || !in.more()) return p;
  }
}

// Takes a checkpoint once enough bytes have passed since the last one: after a comma, or in
// the middle of a long string.
class Marker {
 public:
  Marker(const Byte* base, Checkpoints* marks)
      : base_(base), marks_(marks), next_(marks != nullptr ? marks->next() : never) {}

  void afterComma(const Byte* p, int depth) {
    const auto offset = static_cast<size_t>(p - base_);
    if (offset < next_) return;
    take(offset, depth, false);
  }

  // Whether a comma just before p, or one before it, would take a checkpoint.
  bool dueBy(const Byte* p) const { return next_ <= static_cast<size_t>(p - base_); }

  // Whether a checkpoint falls due before p.
  bool dueBefore(const Byte* p) const { return next_ < static_cast<size_t>(p - base_); }

  // How far a run of plain string bytes from p may be skipped before a checkpoint is due.
  const Byte* runLimit(const Byte* p, const Byte* end) const {
    const auto offset = static_cast<size_t>(p - base_);
    const auto left = static_cast<size_t>(end - p);
    if (next_ >= offset + left) return end;
    return next_ > offset ? p + (next_ - offset) : p;
  }

  // A checkpoint due at p, inside a string. Not right after a backslash (p might be escaped),
  // nor within two bytes of a 0xE2 (the printer reads three bytes there to spot U+2028 and
  // U+2029): then one byte later.
  void insideString(const Byte* p, int depth) {
    const auto offset = static_cast<size_t>(p - base_);
    if (offset >= 2 && p[-1] != '\\' && p[-1] != 0xE2 && p[-2] != 0xE2) {
      take(offset, depth, true);
    } else {
      next_ = offset + 1;
    }
  }

 private:
  static constexpr size_t never = static_cast<size_t>(-1);

  void take(size_t offset, int depth, bool inString) {
    marks_->take(offset, static_cast<size_t>(depth), inString);
    next_ = marks_->next();
  }

  const Byte* base_;
  Checkpoints* marks_;
  size_t next_;
};

// Skips plain string bytes from p, taking any checkpoint that falls due on the way.
template <class In>
inline const Byte* plainRun(const Byte* p, In& in, Marker& marker, int depth) {
  for (;;) {
    const Byte* limit = marker.runLimit(p, in.end);
    p = scan::skipChecked(p, limit);
    if (p == limit && limit != in.end) {
      marker.insideString(p, depth);
      continue;
    }
    if (p != in.end || !in.more()) return p;
  }
}

// Checks the rest of a literal after its first letter; returns the byte after it, or null with
// err set.
template <class In>
const Byte* scanLiteral(const Byte* p, In& in, std::string_view word, base::MaybeError& err) {
  for (size_t i = 1; i < word.size(); ++i, ++p) {
    if (!have(p, in) || *p != static_cast<Byte>(word[i])) {
      err = badLiteral(p, in.end, word, word[i]);
      return nullptr;
    }
  }
  return p;
}

// The rest of a string from a byte that is a backslash or that ends the plain run (a quote, a
// control byte, or the end); returns the byte after the closing quote, or null with err set.
// Kept out of line: escapes and errors are the rare case.
template <class In>
__attribute__((noinline)) const Byte* scanStringRest(const Byte* p, In& in, base::MaybeError& err,
                                                     Marker& marker, int depth) {
  for (;;) {
    if (!have(p, in)) {
      err = endOfInput();
      return nullptr;
    }
    if (const Byte next = *p; next != '"' && next != '\\' && next >= 0x20) {
      p = plainRun(p, in, marker, depth);  // more bytes arrived in the middle of a plain run
      continue;
    }
    const Byte c = *p++;
    if (c == '"') return p;
    if (c != '\\') {
      err = invalid(c, "in string literal");
      return nullptr;
    }
    if (!have(p, in)) {
      err = invalid(' ', "in string escape code");
      return nullptr;
    }
    const Byte escaped = *p++;
    if (escaped == 'u') {
      for (int i = 0; i < 4; ++i, ++p) {
        if (!have(p, in) || !isHex(*p)) {
          err = invalid(p == in.end ? Byte{' '} : *p, "in \\u hexadecimal character escape");
          return nullptr;
        }
      }
    } else if (!isSimpleEscape(escaped)) {
      err = invalid(escaped, "in string escape code");
      return nullptr;
    }
    p = plainRun(p, in, marker, depth);
  }
}

// Checks a string from the byte after its opening quote; returns the byte after the closing
// quote, or null with err set. The common string, plain bytes up to its quote, stays inline.
template <class In>
inline const Byte* scanString(const Byte* p, In& in, base::MaybeError& err, Marker& marker,
                              int depth) {
  // A key or a short value ends within 16 bytes: one look at them, where no checkpoint can
  // fall due among them.
  if (in.end - p >= 16 && !marker.dueBefore(p + 16)) {
    const unsigned bits = scan::checkedBytes(p);
    if (bits == 0) {
      p += 16;
    } else {
      p += __builtin_ctz(bits);
      if (*p == '"') return p + 1;
      return scanStringRest(p, in, err, marker, depth);
    }
  }
  p = plainRun(p, in, marker, depth);
  if (p != in.end && *p == '"') return p + 1;
  return scanStringRest(p, in, err, marker, depth);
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
  uint64_t words_[maxDepth / 64 + 1] = {};
};

// The checker: a state machine whose states are labels: "value" (a value must begin),
// "after_value" (a comma, a closer or the end may follow), "key" (a member name must begin) and
// the number states. It is written with goto because each transition is then one jump with the
// position, the depth and the current byte still in registers: no recursion, so a document
// nested ten thousand levels deep costs a bit per level rather than a stack frame, and no
// per-byte dispatch through a state variable in a loop, which compilers turn into an indirect
// jump per token. The kind stack says which of "after_value"'s successors applies; nothing else
// has to be remembered across a container. (Past 60 lines for that reason: the states are one
// function so that each transition stays a jump.)
//
// The marker is taken by value, so that its copy stays in registers.
template <class In>
__attribute__((noinline)) base::MaybeError check(const Byte* p, In& in, Marker marker,
                                                 KindStack& kinds) {
  int depth = 0;
  base::MaybeError err;
  Byte c;

// Where a value must begin.
value:
  p = skipSpaceIn(p, in);
  if (!have(p, in)) return endOfInput();
  c = *p;
value_byte:  // c is the byte at p
  switch (c) {
    case '{':
    case '[':
      if (depth == maxDepth) return invalid(c, "exceeded max depth");
      kinds.push(c == '{', depth++);
      p = skipSpaceIn(p + 1, in);
      if (!have(p, in)) return endOfInput();
      if (*p == c + 2) {  // '}' and ']' sit two codes above their openers
        ++p;
        --depth;
        goto after_value;
      }
      if (c == '{') goto key;
      goto value;
    case '"':
      p = scanString(p + 1, in, err, marker, depth);
      if (p == nullptr) return err;
      goto after_value;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      // Most numbers are sound and short: one window settles them (byte_scan.h).
      if (in.end - p >= 16) {
        if (const Byte* after = scan::shortNumberEnd(p, scan::notDigits(p))) {
          p = after;
          goto after_value;
        }
      }
      goto number;
    // A literal is one comparison of four bytes where they are there.
    case 't':
      if (in.end - p >= 4 && std::memcmp(p, "true", 4) == 0) {
        p += 4;
        goto after_value;
      }
      p = scanLiteral(p + 1, in, "true", err);
      if (p == nullptr) return err;
      goto after_value;
    case 'f':
      if (in.end - p >= 5 && std::memcmp(p + 1, "alse", 4) == 0) {
        p += 5;
        goto after_value;
      }
      p = scanLiteral(p + 1, in, "false", err);
      if (p == nullptr) return err;
      goto after_value;
    case 'n':
      if (in.end - p >= 4 && std::memcmp(p, "null", 4) == 0) {
        p += 4;
        goto after_value;
      }
      p = scanLiteral(p + 1, in, "null", err);
      if (p == nullptr) return err;
      goto after_value;
    default:
      return invalid(c, "looking for beginning of value");
  }

// A number walked byte by byte, from its first byte: near the end of the bytes there so far,
// and wherever the window does not settle it. A number ends at the first byte that cannot
// continue it; that byte is then judged as what follows a value.
number:
  if (*p == '-') {
    ++p;
    if (!have(p, in)) return invalid(' ', "in numeric literal");
    if (!isDigit(*p)) return invalid(*p, "in numeric literal");
  }
  if (*p++ == '0') goto fraction;  // a leading zero ends the integer part
  p = skipDigitsIn(p, in);
fraction:
  if (have(p, in) && *p == '.') {
    ++p;
    if (!have(p, in)) return invalid(' ', "after decimal point in numeric literal");
    if (!isDigit(*p)) return invalid(*p, "after decimal point in numeric literal");
    p = skipDigitsIn(p + 1, in);
  }
  if (have(p, in) && (*p | 0x20) == 'e') {
    ++p;
    if (have(p, in) && (*p == '+' || *p == '-')) ++p;
    if (!have(p, in)) return invalid(' ', "in exponent of numeric literal");
    if (!isDigit(*p)) return invalid(*p, "in exponent of numeric literal");
    p = skipDigitsIn(p + 1, in);
  }
  goto after_value;

// Just after a complete value.
after_value:
  p = skipSpaceIn(p, in);
  if (depth == 0) {
    if (have(p, in)) return invalid(*p, "after top-level value");
    return std::nullopt;
  }
  if (!have(p, in)) return endOfInput();
  c = *p++;
  if (kinds.isObject(depth - 1)) {
    if (c == ',') {
      marker.afterComma(p, depth);
      p = skipSpaceIn(p, in);
      if (!have(p, in)) return endOfInput();
      goto key;
    }
    if (c == '}') {
      --depth;
      goto after_value;
    }
    return invalid(c, "after object key:value pair");
  }
  if (c == ',') {
    marker.afterComma(p, depth);
    // An array of numbers, the commonest long run of short tokens, is checked here in a loop
    // of its own rather than token by token through the states.
    // Past its second element such an array is likely long: from there on a block of 64
    // bytes at a time, as long as blocks take several numbers and no checkpoint falls due in
    // them.
    bool blocks = scan::numberRunsInBlocks;
    while (in.end - p >= 16 && isNumberStart(*p)) {
      const Byte* after = scan::shortNumberEnd(p, scan::notDigits(p));
      if (after == nullptr) goto number;
      p = after;
      if (*p != ',') goto after_value;
      marker.afterComma(++p, depth);
      while (blocks && in.end - p >= 64) {
        const unsigned run = scan::numberRun(p);
        if (run < 16 || marker.dueBy(p + run)) {
          blocks = run >= 16;
          break;
        }
        p += run;
      }
    }
    goto value;
  }
  if (c == ']') {
    --depth;
    goto after_value;
  }
  return invalid(c, "after array element");

// Where an object key must begin; p is at a byte that is not white space.
key:
  if (*p != '"') return invalid(*p, "looking for beginning of object key string");
  p = scanString(p + 1, in, err, marker, depth);
  if (p == nullptr) return err;
  // The colon straight after the key, and in compact members the value's first byte with it.
  if (in.end - p >= 2 && *p == ':') {
    if (p[1] > ' ') {
      c = *++p;
      goto value_byte;
    }
    ++p;
    goto value;
  }
  p = skipSpaceIn(p, in);
  if (!have(p, in)) return endOfInput();
  if (*p != ':') return invalid(*p, "after object key");
  ++p;
  goto value;
}

// The check of a whole document from its first byte.
template <class In>
base::MaybeError checkFromStart(const Byte* p, In& in, Checkpoints* marks) {
  KindStack kinds;
  return check(p, in, Marker(p, marks), kinds);
}

}  // namespace tollcaller::json::detail
