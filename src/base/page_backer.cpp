#include "base/page_backer.h"

#include <algorithm>

#include "base/byte_buffer.h"
#include "base/round_up.h"

namespace tollcaller::base {

bool PageBacker::stepAhead(size_t filled) noexcept {
  if (!works_ || backed_ >= std::min(capacity_, filled + ahead)) return false;
  // Pages the writer has already reached need nothing; start after them.
  const size_t from = std::max(backed_, roundUp(filled, step));
  const size_t to = std::min(capacity_, from + step);
  backed_ = std::max(backed_, to);
  if (from >= to) return true;
  works_ = prefaultForWrite(base_ + from, to - from);
  return works_;
}

}  // namespace tollcaller::base
