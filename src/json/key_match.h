// Matching an object key against the keys of a record's fields.
#pragma once

#include <cstddef>
#include <string_view>

namespace tollcaller::json {

// Whether a decoded key equals an ASCII field key under case folding: ASCII letters match in
// either case, U+017F (long s) matches s and U+212A (Kelvin sign) matches k; those are the only
// other characters whose simple case folding reaches an ASCII letter.
bool equalFold(std::string_view key, std::string_view fieldKey);

// The index of the field key that the key names: an exact match first, then a match under
// equalFold; count when none does.
size_t matchKey(std::string_view key, const std::string_view* fieldKeys, size_t count);

}  // namespace tollcaller::json
