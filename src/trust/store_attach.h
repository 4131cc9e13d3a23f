// Trust given to an OpenSSL context's store in the order the system's own tools give it: the
// bundle is the store's first source, and a hashed folder answers only for subjects the bundle
// lacks, so the bundle's copy of a CA (its trust settings, its key) always holds over a folder's.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace tollcaller::trust {

class BundleIndex;

// `bundle` may be null (folders only), `folders` empty (a bundle only).
base::MaybeError attachToStore(void* sslContext, BundleIndex* bundle,
                               const std::vector<std::string>& folders);

}  // namespace tollcaller::trust
