// Quoting of texts for messages: the double-quoted literal used wherever a message shows a URL,
// a header value or a default, and the single-quoted form of one offending input byte.
#pragma once

#include <string>
#include <string_view>

namespace tollcaller::text {

// The text as a double-quoted literal with backslash escapes: '"' and '\' escaped; printable
// characters raw; \a \b \f \n \r \t \v; other control bytes and DEL as \xHH; a byte that starts
// no valid UTF-8 sequence as \xHH; other non-printable characters as \uHHHH or \UHHHHHHHH.
// Hexadecimal digits are lower case.
std::string quote(std::string_view s);

// One input byte shown as the character with the same code (U+0000 to U+00FF) between single
// quotes, as syntax messages name it: '\'' for a single quote, '"' bare, printable ASCII (the
// backslash included) as itself, \a \b \f \n \r \t \v, \xHH for other bytes below 0x20 and for
// 0x7F, \u00HH for 0x80 to 0xA0 and for 0xAD, and the character in UTF-8 for the rest.
std::string quoteByte(unsigned char c);

// Whether a code point counts as printable for quote(): letters, marks, numbers, punctuation,
// symbols and the ASCII space. Format, separator, private-use and non-characters are not.
bool isPrintable(char32_t r);

// Appends the UTF-8 form of a code point (U+FFFD for one that is not a valid scalar value).
void appendUtf8(std::string& out, char32_t r);

}  // namespace tollcaller::text
