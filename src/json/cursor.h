// A forward reader over a document that checkSyntax has accepted. Because the syntax is known
// to be right, it checks nothing itself: it only walks the tokens, decodes strings and skips
// whatever the caller does not want, at any depth, without recursion.
#pragma once

#include <string>
#include <string_view>

namespace tollcaller::json {

enum class Kind { Object, Array, String, Number, Boolean, Null };

// "object", "array", "string", "number", "boolean" or "null".
std::string_view kindName(Kind kind);

class Cursor {
 public:
  // doc must have passed checkSyntax and must outlive the cursor.
  explicit Cursor(std::string_view doc);

  // The kind of the value that starts at the cursor.
  Kind peek();

  // Steps into the object or array at the cursor.
  void enter();

  // Inside an object or array: true when a member or element follows (the cursor is then at
  // its key or value); false when the container ends, the cursor having stepped past it.
  bool next();

  // Reads the key of the member at the cursor, decoded as readString does, and its ':'.
  void readKey(std::string& key);

  // Replaces out with the string at the cursor, escapes resolved: a byte where no valid
  // UTF-8 sequence begins becomes U+FFFD, an escaped surrogate pair one character, and any
  // other escaped surrogate U+FFFD.
  void readString(std::string& out);

  // Steps over the value at the cursor, whatever it holds.
  void skip();

 private:
  const unsigned char* p_;
  const unsigned char* end_;
};

}  // namespace tollcaller::json
