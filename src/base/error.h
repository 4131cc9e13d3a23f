// Errors are values: a message and, when the error wraps another, that inner error as its cause.
// Fallible operations return MaybeError or Result<T>; callers test the error first and return
// at once, wrapped or unchanged. The project throws nothing of its own, and no exception crosses
// a module boundary but one: the standard library's for running out of memory.
//
// Allocation failure. A failed allocation throws std::bad_alloc, and that is left to rise to
// main, which ends the run as it ends any failed run ("error: out of memory", status 1): testing
// every string and vector that grows would double the code for a case with no better ending.
// It is caught sooner, and turned into a value or a fallback on the spot, only where
// - it would otherwise unwind through C code: a callback of libcurl or OpenSSL catches it and
//   reports it the way that library expects, and the failure comes back as an error value;
// - the size comes from outside (a body, a header, a certificate file), so that the error can
//   name what did not fit ("body does not fit in memory");
// - the memory only buys speed (a second thread, checkpoints, a check while the body arrives):
//   the work is done the slower way instead.
// Nothing else is caught anywhere: any other exception is a bug, and stops the program.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tollcaller::base {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The whole text of the chain: a wrapping error's message already holds its cause's text.
  const std::string& message() const noexcept { return message_; }
  // The wrapped error, or null for an error that wraps nothing.
  const Error* cause() const noexcept { return cause_.get(); }

  // Makes "<before><inner message><after>" with inner kept reachable as the cause; this is how
  // a format holding %w is filled.
  static Error wrap(std::string_view before, Error inner, std::string_view after = {});
  // The same with the text after %w in pieces, so that a caller quoting a large text in it
  // need not first join the pieces into another copy.
  static Error wrap(std::string_view before, Error inner,
                    std::initializer_list<std::string_view> after);

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// The error of a step that makes no value, or none. A class rather than an alias of
// std::optional<Error> so that it can be [[nodiscard]]: dropping the outcome of a fallible step
// is then a compile error (with -Werror) instead of a silent success.
class [[nodiscard]] MaybeError : public std::optional<Error> {
 public:
  using std::optional<Error>::optional;
  using std::optional<Error>::operator=;
};

// A value together with the error of the step that made it; the value is meaningful only when
// there is no error. The one way to fail is `return {{}, error};` (the error wrapped with
// Error::wrap wherever it has a cause, or passed on unchanged); success is
// `return {value, std::nullopt};`, or filling a result's value and returning it.
template <class T>
struct [[nodiscard]] Result {
  T value{};
  MaybeError error;

  bool ok() const noexcept { return !error.has_value(); }
};

}  // namespace tollcaller::base
