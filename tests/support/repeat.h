// Test texts made of one piece over and over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tollcaller::testing {

// s written n times.
inline std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

}  // namespace tollcaller::testing
