#include "json/checkpoints.h"

#include <new>
#include <stdexcept>

namespace tollcaller::json {

bool Checkpoints::reserve(size_t bytes) noexcept {
  points_.clear();
  next_ = static_cast<size_t>(-1);
  if (spacing_ == 0) return false;
  try {
    points_.reserve(bytes / spacing_ + 1);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  next_ = spacing_;
  return true;
}

void Checkpoints::take(size_t offset, size_t depth, bool inString) noexcept {
  // The room was reserved: a document longer than announced just gets no more checkpoints.
  if (points_.size() == points_.capacity()) {
    next_ = static_cast<size_t>(-1);
    return;
  }
  points_.push_back(Checkpoint{offset, depth, inString});
  next_ = offset + spacing_;
}

}  // namespace tollcaller::json
