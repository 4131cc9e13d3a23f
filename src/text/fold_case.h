// Case folding of code points beyond ASCII, for names compared and encoded without regard to
// letter case (international host names): the simple lower-case mapping of the Latin, Greek,
// Cyrillic, Armenian and Georgian letters, and fullwidth Latin letters to ASCII ones.
#pragma once

namespace tollcaller::text {

// The folded form of c; c itself for every code point that has none here (ASCII is folded too).
char32_t foldCase(char32_t c);

}  // namespace tollcaller::text
