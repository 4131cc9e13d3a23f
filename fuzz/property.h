// What every fuzz target uses to state a property: a broken one prints what was expected and
// what happened, then aborts, so the fuzzer keeps the input as a crash and reports it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/quote.h"

namespace tollcaller::fuzz {

// The fuzzer's input as text; every target reads its bytes this way.
inline std::string_view inputText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void broken(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "property broken: %.*s\n  %s\n", static_cast<int>(property.size()),
               property.data(), text::quote(detail).c_str());
  std::abort();
}

inline void require(bool holds, std::string_view property, std::string_view detail = {}) {
  if (!holds) broken(property, detail);
}

// Two texts that must be equal; both are shown when they are not.
inline void requireEqual(std::string_view got, std::string_view want, std::string_view property) {
  if (got == want) return;
  std::string detail = "got ";
  detail.append(got);
  detail.append("\n  want ");
  detail.append(want);
  broken(property, detail);
}

// Whether every byte of s starts or continues a valid UTF-8 sequence.
bool isValidUtf8(std::string_view s);

// The text with every byte where no valid UTF-8 sequence begins replaced by U+FFFD, as the
// JSON reader and writer treat such bytes.
std::string withReplacementCharacters(std::string_view s);

}  // namespace tollcaller::fuzz
