// Sizes in whole units (pages, mapping steps).
#pragma once

#include <cstddef>

namespace tollcaller::base {

// n rounded up to a multiple of unit (not zero); n + unit must not overflow.
constexpr size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace tollcaller::base
