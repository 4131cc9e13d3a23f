// The two-thread layout of a large document: cut at the checkpoints its check recorded, every
// other stretch is laid out ahead on a helper thread while this thread lays out the one before,
// and both are written in order. The bytes written are those of the one-thread layout.
#pragma once

#include <vector>

#include "base/sink.h"
#include "json/checkpoints.h"
#include "json/layout_kernel.h"

namespace tollcaller::json {

// Writes the layout of [begin, end) to w and returns true; returns false, having written
// nothing, when there is no memory or no thread for it (one thread then does it all).
bool layOutOnTwoThreads(RangeLayout range, base::Sink& w, const unsigned char* begin,
                        const unsigned char* end, const std::vector<Checkpoint>& points);

}  // namespace tollcaller::json
