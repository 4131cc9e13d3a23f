/*
 * Matches an object key against a record's field keys: an exact comparison over all of them first,
 * then a fold that decodes the key one UTF-8 character at a time against one ASCII byte of the
 * field key each.
 */
#include "json/key_match.h"

#include "text/ascii.h"
#include "text/utf8.h"

namespace tollcaller::json {
bool equalFold(std::string_view key, std::string_view fieldKey) {
  size_t i = 0;
  while (!key.empty()) {
    // The field key ran out first, so the key is longer.
    if (i == fieldKey.size()) return false;
    char32_t r;
    const size_t width = text::decodeUtf8(key, r);
    key.remove_prefix(width);
    if (r == 0x017F) {
      r = 's';
    } else if (r == 0x212A) {
      r = 'k';
    }
    if (text::toLowerAscii(r) !=
        text::toLowerAscii(char32_t{static_cast<unsigned char>(fieldKey[i])})) {
      return false;
    }
    ++i;
  }
  // A key "ab" against "abc" stops at i = 2 and fails here.
  return i == fieldKey.size();
}

size_t matchKey(std::string_view key, const std::string_view* fieldKeys, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (key == fieldKeys[i]) return i;
  }
  // An exact match anywhere beats a folded match at an earlier index.
  for (size_t i = 0; i < count; ++i) {
    if (equalFold(key, fieldKeys[i])) return i;
  }
  return count;
}

}  // namespace tollcaller::json
