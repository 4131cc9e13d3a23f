#include "base/page_backer.h"

#include <algorithm>
#include <chrono>

#include "base/byte_buffer.h"

namespace tollcaller {
namespace {

// Ordinary pages back a step in about a millisecond (512 page faults); a huge page slower than
// this comes from a block the host has taken back.
constexpr std::chrono::microseconds kSlowStep{2000};

size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

bool PageBacker::stepAhead(size_t filled) noexcept {
  if (!works_ || backed_ >= std::min(capacity_, filled + kAhead)) return false;
  // Pages the writer has already reached need nothing; start after them.
  const size_t from = std::max(backed_, roundUp(filled, kStep));
  const size_t to = std::min(capacity_, from + kStep);
  backed_ = std::max(backed_, to);
  if (from >= to) return true;
  const auto started = std::chrono::steady_clock::now();
  works_ = prefaultForWrite(base_ + from, to - from);
  if (hugePages_ && std::chrono::steady_clock::now() - started > kSlowStep) {
    preferOrdinaryPages(base_ + to, capacity_ - to);
    hugePages_ = false;
  }
  return works_;
}

}  // namespace tollcaller
