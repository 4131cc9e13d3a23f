// Writing JSON texts: string values with HTML-safe escaping, and compact objects of string
// members.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tollcaller::json {

// Appends value as a JSON string in double quotes: \" \\ \b \t \n \f \r; \u00xx for the other
// control characters; \u003c \u003e \u0026 for < > &; \u2028 \u2029 for the line and paragraph
// separators; \ufffd once for each byte where no valid UTF-8 sequence begins; every other
// character (including "/", "'" and U+007F) as its raw UTF-8 bytes. Hexadecimal digits are
// lower case.
void appendString(std::string& out, std::string_view value);

struct StringMember {
  std::string_view key;
  std::string_view value;
};

// The members as one compact object, in the given order, keys and values written by
// appendString, with no white space. Text members always encode, so there is never an error;
// the result carries the slot for callers that treat writing as fallible.
base::Result<std::string> writeCompactObject(std::initializer_list<StringMember> members);

}  // namespace tollcaller::json
