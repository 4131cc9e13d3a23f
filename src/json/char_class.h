// Byte classes shared by the checker, the printer and the reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tollcaller::json {

enum : uint8_t {
  space = 1,   // the four white-space bytes JSON allows between tokens
  scalar = 2,  // bytes that may appear in a number or in true, false, null
  hex = 4,
  digit = 8,
  numberStart = 16,   // '-' and the digits
  simpleEscape = 32,  // what may follow a backslash in a string, but for the u of \uXXXX
};

inline constexpr std::array<uint8_t, 256> byteClass = [] {
  std::array<uint8_t, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = space;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = scalar | hex | digit;
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<size_t>(c)] = scalar;
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<size_t>(c)] = scalar;
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<size_t>(c)] |= hex;
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<size_t>(c)] |= hex;
  t['+'] = t['-'] = t['.'] = scalar;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] |= numberStart;
  t['-'] |= numberStart;
  for (char c : {'"', '\\', '/', 'b', 'f', 'n', 'r', 't'})
    t[static_cast<unsigned char>(c)] |= simpleEscape;
  return t;
}();

inline bool isSpace(unsigned char c) { return (byteClass[c] & space) != 0; }
inline bool isScalarByte(unsigned char c) { return (byteClass[c] & scalar) != 0; }
inline bool isHex(unsigned char c) { return (byteClass[c] & hex) != 0; }
// One table lookup: in a run of numbers the sign of the next one is no branch to guess.
inline bool isNumberStart(unsigned char c) { return (byteClass[c] & numberStart) != 0; }
inline bool isSimpleEscape(unsigned char c) { return (byteClass[c] & simpleEscape) != 0; }
inline bool isDigit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }

inline const unsigned char* skipSpace(const unsigned char* p, const unsigned char* end) {
  while (p < end && isSpace(*p)) ++p;
  return p;
}

}  // namespace tollcaller::json
