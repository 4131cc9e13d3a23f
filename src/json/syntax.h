// The syntax check every JSON body goes through before anything reads it: the body must be
// exactly one RFC 8259 value with only white space around it, nesting at most 10000 levels.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "json/checkpoints.h"

namespace tollcaller::json {

// Arrays and objects may nest this deep, the top level counting as one.
inline constexpr int maxDepth = 10000;

// No error when the body is one well-formed document. Otherwise the message for the first
// offending byte in byte order: "unexpected end of JSON input", or "invalid character " + the
// byte in single quotes + " " + where it stood (e.g. "looking for beginning of value"). The end
// of input counts as one space, so a body that stops inside a number, a literal or an escape
// names ' '. Inside strings only raw control bytes are refused; invalid UTF-8 and unpaired
// surrogate escapes pass.
//
// With marks, also records where the printer may take the layout up afresh (see checkpoints.h);
// they are meaningful only when there is no error.
base::MaybeError checkSyntax(std::string_view body, Checkpoints* marks = nullptr);

// What a check found: the error, if any, and (when it recorded them) the checkpoints, which the
// holder of the result keeps alive.
struct Verdict {
  base::MaybeError error;
  const Checkpoints* checkpoints = nullptr;
};

// A body that is still arriving in one region of memory that does not move. The checker pulls
// bytes because it is a loop that stands where it stopped; the transport pushes its progress
// through base/body_observer.h, and json/streaming_check.h turns the one into the other.
class ArrivingBytes {
 public:
  // Blocks until more than `have` bytes are there and returns their number, or returns `have`
  // once no more will come. Bytes once reported stay as they are.
  virtual size_t more(size_t have) = 0;

 protected:
  ~ArrivingBytes() = default;
};

// The same verdict as checkSyntax on the whole body, reached while its bytes arrive at `base`:
// the checker reads each byte once, as soon as it is there, and stops at the first offending
// one without waiting for the rest.
base::MaybeError checkSyntax(const char* base, ArrivingBytes& bytes, Checkpoints* marks = nullptr);

}  // namespace tollcaller::json
