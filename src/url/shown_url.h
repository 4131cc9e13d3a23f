// How a URL text appears in this program's messages: verbatim, except that a password in its
// user information is a secret and is shown as "***".
#pragma once

#include <string>
#include <string_view>

namespace tollcaller::url {

// The text unchanged unless it holds a password; then the password's bytes (between the first
// ":" of the user information and its last "@") are replaced by "***" and everything else is
// kept as typed. Whether or not the text parses, the password is found by its form
// (url::maskPassword); the parser's own masked form serves when that finds none.
std::string shownUrl(std::string_view text);

}  // namespace tollcaller::url
