// Rules of the URL syntax that more than one unit of this folder applies: the parser and the
// resolver, and the masking of passwords. Internal to the folder (the build lets no other see it):
// what other folders need of them, url/url.h offers.
#pragma once

#include <string>
#include <string_view>

#include "text/ascii.h"

namespace tollcaller::url {

// A scheme is a letter, then letters, digits, "+", "-" or ".".
constexpr bool isSchemeChar(char c, bool first) {
  if (text::isAsciiLetter(c)) return true;
  return !first && (text::isAsciiDigit(c) || c == '+' || c == '-' || c == '.');
}

// The written form of a path, kept when it is an acceptable encoding that differs from the one
// escaping the decoded path would give (so "%2F" and the like survive); empty otherwise.
std::string rawPathFor(std::string_view written, const std::string& decoded);

}  // namespace tollcaller::url
