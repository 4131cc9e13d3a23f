// Percent-escaping by URL component. Internal to the URL module: each component has its own set
// of bytes that may stand raw, and hosts accept escapes only for bytes that are not ASCII.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tollcaller::url::detail {

enum class Component { Path, Host, Zone, UserPassword, Fragment };

// RFC 3986 sub-delimiters: ! $ & ' ( ) * + , ; =
bool isSubDelim(unsigned char c);

// Whether c must be written as %XX in the component.
bool shouldEscape(unsigned char c, Component where);

// s with every byte that shouldEscape() selects written as %XX (upper-case hex).
std::string escape(std::string_view s, Component where);

// Decodes %XX escapes. Errors: a "%" not followed by two hex digits gives
// invalid URL escape "<up to 3 bytes from the %>"; in a host, an escape of an ASCII byte other
// than "%25" gives the same reason, and a raw ASCII byte outside the host set gives
// invalid character "<byte>" in host name.
base::Result<std::string> unescape(std::string_view s, Component where);

// Whether s is an acceptable escaped form for the component: raw bytes may be those that need no
// escape plus the sub-delimiters, ":" "@" "[" "]", and "%" (escapes are checked by unescape()).
bool validEncoded(std::string_view s, Component where);

}  // namespace tollcaller::url::detail
