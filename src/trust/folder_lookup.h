// Hashed certificate folders ("<subject hash>.<n>" names, as OpenSSL's rehash makes them),
// searched by OpenSSL's own folder lookup, so that the entries it cannot use (a link that leads
// nowhere, a directory, a socket) end or continue the search as the linked OpenSSL has it, and
// with several folders the first that yields a subject ends the search for it. One exception:
// where the search would reach an entry it cannot read to an end (a FIFO, a device, a file
// above the bundle bound), the folders give nothing for that subject instead of holding the run.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace tollcaller::trust {

class BundleIndex;

// Gives an OpenSSL X509_STORE a lookup over these folders, consulted after the store's
// earlier lookups, so only for subjects `bundle` (the index attached before, or null) lacks.
// Whatever else a folder's file holds goes into the store after the bundle's certificates of
// the same subject.
base::MaybeError attachFolders(void* store, const std::vector<std::string>& folders,
                               BundleIndex* bundle);

// Whether a file name is a hashed certificate entry ("1a2b3c4d.0").
bool isHashName(const char* name) noexcept;

// Whether a folder holds at least one hashed entry (it is not opened further).
bool holdsHashedEntries(const std::string& folder);

}  // namespace tollcaller::trust
