// Checking a body as if it arrived a few bytes at a time, for comparing with the check of the
// whole body.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "json/syntax.h"

namespace tollcaller::json::testing {

// Hands the body out `step` bytes per call. Bytes not yet handed out are NUL in the region, so
// a checker that read past what it was given would see them and come to another verdict.
class Trickle final : public ArrivingBytes {
 public:
  Trickle(std::string_view body, size_t step)
      : body_(body), region_(body.size(), '\0'), step_(step) {}

  size_t more(size_t have) override {
    const size_t now = std::min(body_.size(), have + step_);
    std::copy(body_.begin() + static_cast<std::ptrdiff_t>(have),
              body_.begin() + static_cast<std::ptrdiff_t>(now),
              region_.begin() + static_cast<std::ptrdiff_t>(have));
    return now;
  }
  const char* base() const { return region_.data(); }

 private:
  std::string_view body_;
  std::string region_;
  size_t step_;
};

inline std::string verdictOf(const base::MaybeError& err) { return err ? err->message() : "ok"; }

inline std::string arrivingVerdict(std::string_view body, size_t step) {
  Trickle bytes(body, step);
  return verdictOf(checkSyntax(bytes.base(), bytes));
}

}  // namespace tollcaller::json::testing
