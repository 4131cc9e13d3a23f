// The lookup that consults the system's bundle after its folders, reading it at the first
// subject they lack (ProcessTrust::findInDeferredBundle).
#pragma once

#include "base/error.h"

namespace tollcaller::trust {

class ProcessTrust;

base::MaybeError attachDeferredBundle(void* store, ProcessTrust* trust);

}  // namespace tollcaller::trust
