// Standard base64 (RFC 4648 section 4): the alphabet A-Z a-z 0-9 + /, padded with '=' to a
// multiple of four characters, on one line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tollcaller::text {

std::string base64Encode(std::string_view bytes);

// The bytes of a padded standard base64 text, or nothing when the text is not one.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace tollcaller::text
