// Hashed certificate folders ("<subject hash>.<n>" names, as OpenSSL's rehash makes them),
// searched the way OpenSSL's own folder lookup searches them, except that only regular files
// are opened: an entry that is a FIFO or a device is passed over instead of blocking the run,
// and so is a link that leads nowhere or a file above the bundle size bound.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace tollcaller::trust {

// Gives an OpenSSL X509_STORE a lookup over these folders, consulted after the store's
// earlier lookups.
base::MaybeError attachFolders(void* store, const std::vector<std::string>& folders);

// Whether a file name is a hashed certificate entry ("1a2b3c4d.0").
bool isHashName(const char* name) noexcept;

// Whether a folder holds at least one hashed entry (it is not opened further).
bool holdsHashedEntries(const std::string& folder);

}  // namespace tollcaller::trust
