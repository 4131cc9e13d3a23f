#include "json/cursor.h"

#include "json/byte_scan.h"
#include "json/char_class.h"
#include "json/string_decode.h"

namespace tollcaller::json {
namespace {

using Byte = unsigned char;

// Steps over a checked string from its opening quote.
const Byte* skipString(const Byte* p, const Byte* end) {
  ++p;
  for (;;) {
    p = scan::skipChecked(p, end);  // a checked string holds no control bytes
    if (*p == '"') return p + 1;
    p += 2;  // a backslash and the byte it escapes
  }
}

}  // namespace

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::Object:
      return "object";
    case Kind::Array:
      return "array";
    case Kind::String:
      return "string";
    case Kind::Number:
      return "number";
    case Kind::Boolean:
      return "boolean";
    case Kind::Null:
      return "null";
  }
  return "value";
}

Cursor::Cursor(std::string_view doc)
    : p_(reinterpret_cast<const Byte*>(doc.data())), end_(p_ + doc.size()) {}

Kind Cursor::peek() {
  p_ = skipSpace(p_, end_);
  switch (*p_) {
    case '{':
      return Kind::Object;
    case '[':
      return Kind::Array;
    case '"':
      return Kind::String;
    case 't':
    case 'f':
      return Kind::Boolean;
    case 'n':
      return Kind::Null;
    default:
      return Kind::Number;
  }
}

void Cursor::enter() { p_ = skipSpace(p_, end_) + 1; }

bool Cursor::next() {
  p_ = skipSpace(p_, end_);
  if (*p_ == ',') p_ = skipSpace(p_ + 1, end_);
  if (*p_ == '}' || *p_ == ']') {
    ++p_;
    return false;
  }
  return true;
}

void Cursor::readKey(std::string& key) {
  readString(key);
  p_ = skipSpace(p_, end_) + 1;  // the ':'
}

void Cursor::readString(std::string& out) {
  out.clear();
  p_ = decodeString(skipSpace(p_, end_) + 1, end_, out);
}

void Cursor::skip() {
  p_ = skipSpace(p_, end_);
  if (*p_ == '"') {
    p_ = skipString(p_, end_);
    return;
  }
  if (*p_ != '{' && *p_ != '[') {  // a number or literal
    while (++p_ < end_ && isScalarByte(*p_)) {
    }
    return;
  }
  // A container: only the depth matters, since the brackets are known to balance.
  size_t depth = 0;
  do {
    const Byte c = *p_;
    if (c == '"') {
      p_ = skipString(p_, end_);
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
    ++p_;
  } while (depth != 0);
}

}  // namespace tollcaller::json
