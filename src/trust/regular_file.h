// Reading a file named by the environment without letting it hang or swamp the run: only a
// regular file is read (a FIFO or a device is never opened for reading in a way that blocks),
// and only up to a bound.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace tollcaller::trust {

// Trust bundles above this size are refused rather than read.
inline constexpr size_t maxTrustFileBytes = size_t{64} << 20;

// What stat says of a path, as far as trust needs it; never opens it.
enum class PathKind { missing, regularFile, directory, other };
PathKind kindOf(const std::string& path) noexcept;

// The whole content of a regular file of at most `limit` bytes. The reason names neither the
// variable nor the path; the caller says which file it was.
base::Result<std::string> readRegularFile(const std::string& path,
                                          size_t limit = maxTrustFileBytes);

}  // namespace tollcaller::trust
