// The syntax check driven by the structural index: it visits only the indexed positions, takes a
// string as its opening quote and the escapes the index found in it, the numbers of a block in
// one batch and a literal by one comparison, and never looks at the bytes in between. Whatever
// the index cannot vouch for goes through the byte-by-byte code for that token; at the first byte
// that is wrong, and for the last bytes of the body, the byte-by-byte check takes over from the
// state the walk reached (at the last value, which it checks again), so every verdict and
// message is the one the byte-by-byte check gives.
#pragma once

#include <cstddef>
#include <cstring>

#include "json/byte_scan.h"
#include "json/char_class.h"
#include "json/scalar_check.h"
#include "json/structural_index.h"
#include "json/syntax.h"

namespace tollcaller::json::detail {

// Bytes that may follow a number or a literal directly.
inline constexpr struct TokenEnds {
  bool ends[256];
  constexpr TokenEnds() : ends() {
    for (char c : {' ', '\t', '\n', '\r', '{', '}', '[', ']', ',', ':', '"'})
      ends[static_cast<unsigned char>(c)] = true;
  }
} tokenEnds{};

// Whether the escape whose backslash is at p (at least six bytes readable) is sound.
inline bool soundEscape(const Byte* p) {
  if (p[1] != 'u') return isSimpleEscape(p[1]);
  return isHex(p[2]) && isHex(p[3]) && isHex(p[4]) && isHex(p[5]);
}

// The walk is the checker's state machine (scalar_check.h) over indexed positions, with the same
// labels and for the same reasons (no recursion, one jump per transition), and past 60 lines for
// the same reason: the states are one function so that each transition stays a jump. `last` is
// where the last complete value began (a string, a number, a literal) or the closer that ended it:
// the byte-by-byte check takes over there when what follows is not for the walk to judge.
template <class Classifier, class In>
__attribute__((always_inline)) inline base::MaybeError indexedCheck(const Byte* p, In& in,
                                                                    Marker marker,
                                                                    Nesting& nesting) {
  StructuralIndex<Classifier, In> index(p, in);
  Positions positions;
  KindStack& kinds = nesting.kinds;
  int depth = 0;
  bool object = false;  // the innermost open container is an object
  base::MaybeError err;
  const Byte* at;
  const Byte* open;
  const Byte* last = p;

  // The byte-by-byte check from here on. The marker goes by value, so that the walk's own stays
  // in registers.
  auto rest = [&in, &nesting](Entry entry, const Byte* from, int reached, Marker state) {
    nesting.depth = reached;
    return resume(from, in, state, nesting, entry);
  };
  auto fromLast = [&]() __attribute__((always_inline)) {
    if (*last == '}' || *last == ']') return rest(Entry::afterValue, last + 1, depth, marker);
    return rest(Entry::value, last, depth, marker);
  };

  // The string whose opening quote is `quote`: the first position after it (its escapes
  // checked where the index found them), or null when the index ran out first (ranOut) or the
  // byte-by-byte code found an error (err set). A string with a control byte or a wrong escape
  // in it, or one in which a checkpoint falls due, is checked byte by byte; the position after
  // it is the same.
  bool ranOut = false;
  auto string = [&](const Byte* quote) __attribute__((always_inline))->const Byte* {
    const Byte* next = index.next(positions);
    for (;;) {
      if (next == nullptr) {
        ranOut = true;
        return nullptr;
      }
      if (*next != '\\' || index.stray(positions, next)) break;
      if (!soundEscape(next)) goto exact;
      next = index.next(positions);
    }
    if (*next >= 0x20 && !marker.dueBefore(next)) return next;
  exact:
    if (scanString(quote + 1, in, err, marker, depth) == nullptr) return nullptr;
    return next;
  };

value:
  at = index.next(positions);
  if (at == nullptr) return rest(Entry::value, p, depth, marker);
value_at:
  switch (*at) {
    case '{':
    case '[':
      if (depth == maxDepth) return rest(Entry::value, p, depth, marker);
      object = *at == '{';
      kinds.push(object, depth++);
      open = at;
      p = at + 1;
      at = index.next(positions);
      if (at == nullptr) return rest(Entry::afterOpen, p, depth, marker);
      if (*at == *open + 2) {  // '}' and ']' sit two codes above their openers
        --depth;
        object = depth > 0 && kinds.isObject(depth - 1);
        last = at;
        goto after_value;
      }
      if (object) goto key_at;
      goto value_at;
    case '"':
      last = at;
      at = string(at);
      if (at == nullptr) return ranOut ? rest(Entry::value, last, depth, marker) : err;
      goto after_value_at;
    case 't':
      if (std::memcmp(at, "true", 4) != 0 || !tokenEnds.ends[at[4]])
        return rest(Entry::value, p, depth, marker);
      last = at;
      goto after_value;
    case 'f':
      if (std::memcmp(at, "false", 5) != 0 || !tokenEnds.ends[at[5]])
        return rest(Entry::value, p, depth, marker);
      last = at;
      goto after_value;
    case 'n':
      if (std::memcmp(at, "null", 4) != 0 || !tokenEnds.ends[at[4]])
        return rest(Entry::value, p, depth, marker);
      last = at;
      goto after_value;
    default:
      if (!isNumberStart(*at)) return rest(Entry::value, p, depth, marker);
      if (!index.soundNumber(positions, at)) {  // one of the block's numbers is not: one by one
        const Byte* after = scan::numberEnd(at);
        if (after == nullptr) {  // long, or wrong: byte by byte
          after = walkNumber(at, in, err);
          if (after == nullptr) return err;
          if (!have(after, in)) return rest(Entry::value, at, depth, marker);
        }
        if (!tokenEnds.ends[*after]) return rest(Entry::value, at, depth, marker);
      }
      last = at;
      goto after_value;
  }

after_value:
  // After the top-level value only white space may follow, which the byte-by-byte check skips.
  if (depth == 0) return fromLast();
  at = index.next(positions);
  if (at == nullptr) return fromLast();
after_value_at:
  if (depth == 0) return fromLast();
  if (*at == ',') {
    p = at + 1;
    marker.afterComma(p, depth);
    if (object) goto key;
    goto value;
  }
  if (*at != (object ? '}' : ']')) return fromLast();
  --depth;
  object = depth > 0 && kinds.isObject(depth - 1);
  last = at;
  goto after_value;

key:
  at = index.next(positions);
  if (at == nullptr) return rest(Entry::key, p, depth, marker);
key_at:
  if (*at != '"') return rest(Entry::key, p, depth, marker);
  open = at;
  at = string(at);
  if (at == nullptr) return ranOut ? rest(Entry::key, open, depth, marker) : err;
  if (*at != ':') return rest(Entry::key, open, depth, marker);
  p = at + 1;
  goto value;
}

}  // namespace tollcaller::json::detail
