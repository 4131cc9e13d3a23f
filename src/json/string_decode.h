// Turning the inside of a checked JSON string into the text it stands for.
#pragma once

#include <string>

namespace tollcaller::json {

// Decodes the string whose first byte after the opening quote is at p, into out (appending),
// and returns the byte after the closing quote. Escapes are resolved; a byte where no valid
// UTF-8 sequence begins becomes U+FFFD; \uXXXX naming a high surrogate followed by \uXXXX
// naming a low one becomes one character, and any other surrogate escape becomes U+FFFD by
// itself. The string must have passed checkSyntax.
const unsigned char* decodeString(const unsigned char* p, const unsigned char* end,
                                  std::string& out);

}  // namespace tollcaller::json
