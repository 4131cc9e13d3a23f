// The syntax check driven by the structural index: it visits only the indexed positions, settles
// a plain string by its closing quote, a number from one 16-byte window and a literal by one
// comparison, and never looks at the bytes in between. Whatever the index cannot vouch for (a
// string with a backslash in it, a long number) goes through the byte-by-byte code for that
// token; at the first byte that is wrong, and for the last bytes of the body, the byte-by-byte
// check takes over from the state the walk reached, so every verdict and message is the one the
// byte-by-byte check gives.
#pragma once

#include <cstring>

#include "json/scalar_check.h"
#include "json/structural_index.h"

namespace tollcaller::json::detail {

// Bytes that may follow a number or a literal directly.
inline constexpr struct TokenEnds {
  bool ends[256];
  constexpr TokenEnds() : ends() {
    for (char c : {' ', '\t', '\n', '\r', '{', '}', '[', ']', ',', ':', '"'})
      ends[static_cast<unsigned char>(c)] = true;
  }
} tokenEnds{};

// The end of a sound escape whose backslash is at p (at least six bytes readable), or null.
inline const Byte* escapeEnd(const Byte* p) {
  switch (p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return p + 2;
    case 'u':
      return isHex(p[2]) && isHex(p[3]) && isHex(p[4]) && isHex(p[5]) ? p + 6 : nullptr;
    default:
      return nullptr;
  }
}

template <class Classifier, class In>
__attribute__((always_inline)) inline MaybeError indexedCheck(const Byte* p, In& in, Marker marker,
                                                              Nesting& nesting) {
  StructuralIndex<Classifier, In> index(p, in);
  Positions positions;
  KindStack& kinds = nesting.kinds;
  int depth = 0;
  MaybeError err;
  const Byte* at;
  const Byte* open;

  // The byte-by-byte check from here on.
  // The marker goes by value, so that the walk's own stays in registers.
  auto rest = [&in, &nesting](Entry entry, const Byte* from, int reached, Marker state) {
    nesting.depth = reached;
    return resume(from, in, state, nesting, entry);
  };

  // The string whose opening quote is at `open`: p moves past its closing quote (done), or
  // stays (the index ran out first: the whole string goes to the byte-by-byte check), or the
  // string was checked byte by byte and p moved past it, but the index ran out (checked).
  enum class Str { done, ranOut, checked, failed };
  auto string = [&](const Byte* quote) __attribute__((always_inline)) {
    const Byte* close = index.next(positions);
    if (close == nullptr) return Str::ranOut;
    if (*close == '"') {
      marker.across(quote + 1, close, depth);
      p = close + 1;
      return Str::done;
    }
    // Escapes are checked where the index found them, unless a checkpoint falls due in the
    // string (where it goes next to an escape is the byte-by-byte code's to say).
    while (*close == '\\' && escapeEnd(close) != nullptr) {
      const Byte* next = index.next(positions);
      if (next == nullptr) return Str::ranOut;
      if (*next == '"' && !marker.dueBefore(next)) {
        p = next + 1;
        return Str::done;
      }
      close = next;
    }
    // A control byte, a wrong escape or a checkpoint: the byte-by-byte code checks this string.
    const Byte* after = scanString(quote + 1, in, err, marker, depth);
    if (after == nullptr) return Str::failed;
    p = after;
    return index.skipTo(positions, after) ? Str::done : Str::checked;
  };

value:
  at = index.next(positions);
  if (at == nullptr) return rest(Entry::value, p, depth, marker);
value_at:
  switch (*at) {
    case '{':
    case '[':
      if (depth == maxDepth) return rest(Entry::value, p, depth, marker);
      kinds.push(*at == '{', depth++);
      open = at;
      p = at + 1;
      at = index.next(positions);
      if (at == nullptr) return rest(Entry::afterOpen, p, depth, marker);
      if (*at == *open + 2) {  // '}' and ']' sit two codes above their openers
        p = at + 1;
        --depth;
        goto after_value;
      }
      if (*open == '{') goto key_at;
      goto value_at;
    case '"':
      switch (string(at)) {
        case Str::done:
          goto after_value;
        case Str::ranOut:
          return rest(Entry::value, at, depth, marker);
        case Str::checked:
          return rest(Entry::afterValue, p, depth, marker);
        case Str::failed:
          return err;
      }
      return err;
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
    case '9': {
      if (const Byte* sound = index.afterNumber(positions, at)) {
        p = sound;
        goto after_value;
      }
      const Byte* after = scan::numberEnd(at);
      if (after == nullptr) {  // long, or wrong: byte by byte
        after = walkNumber(at, in, err);
        if (after == nullptr) return err;
        if (!have(after, in)) return rest(Entry::afterValue, after, depth, marker);
      }
      if (!tokenEnds.ends[*after]) return rest(Entry::afterValue, after, depth, marker);
      p = after;
      goto after_value;
    }
    case 't':
      if (std::memcmp(at, "true", 4) != 0 || !tokenEnds.ends[at[4]])
        return rest(Entry::value, p, depth, marker);
      p = at + 4;
      goto after_value;
    case 'f':
      if (std::memcmp(at, "false", 5) != 0 || !tokenEnds.ends[at[5]])
        return rest(Entry::value, p, depth, marker);
      p = at + 5;
      goto after_value;
    case 'n':
      if (std::memcmp(at, "null", 4) != 0 || !tokenEnds.ends[at[4]])
        return rest(Entry::value, p, depth, marker);
      p = at + 4;
      goto after_value;
    default:
      return rest(Entry::value, p, depth, marker);
  }

after_value:
  // After the top-level value only white space may follow, which the byte-by-byte check skips.
  if (depth == 0) return rest(Entry::afterValue, p, depth, marker);
  at = index.next(positions);
  if (at == nullptr) return rest(Entry::afterValue, p, depth, marker);
  if (kinds.isObject(depth - 1)) {
    if (*at == ',') {
      p = at + 1;
      marker.afterComma(p, depth);
      goto key;
    }
    if (*at != '}') return rest(Entry::afterValue, p, depth, marker);
  } else {
    if (*at == ',') {
      p = at + 1;
      marker.afterComma(p, depth);
      goto value;
    }
    if (*at != ']') return rest(Entry::afterValue, p, depth, marker);
  }
  p = at + 1;
  --depth;
  goto after_value;

key:
  at = index.next(positions);
  if (at == nullptr) return rest(Entry::key, p, depth, marker);
key_at:
  if (*at != '"') return rest(Entry::key, p, depth, marker);
  switch (string(at)) {
    case Str::done:
      break;
    case Str::ranOut:
      return rest(Entry::key, at, depth, marker);
    case Str::checked:
      return rest(Entry::afterKey, p, depth, marker);
    case Str::failed:
      return err;
  }
  at = index.next(positions);
  if (at == nullptr || *at != ':') return rest(Entry::afterKey, p, depth, marker);
  p = at + 1;
  goto value;
}

}  // namespace tollcaller::json::detail
