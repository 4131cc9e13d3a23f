// Every short text over a few bytes, for tests that try each combination of a grammar's pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tollcaller::testing {

// Every string of 1 to `longest` bytes taken from `alphabet`, shorter ones first.
inline std::vector<std::string> stringsOver(std::string_view alphabet, size_t longest) {
  std::vector<std::string> all;
  std::vector<std::string> shorter = {""};
  for (size_t len = 1; len <= longest; ++len) {
    std::vector<std::string> longer;
    for (const std::string& s : shorter) {
      for (char c : alphabet) longer.push_back(s + c);
    }
    all.insert(all.end(), longer.begin(), longer.end());
    shorter = std::move(longer);
  }
  return all;
}

}  // namespace tollcaller::testing
