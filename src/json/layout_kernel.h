// The layout kernel: one stretch of a checked document re-indented into an output buffer, in
// one pass over 64-byte blocks without recursion. The same kernel serves the one-thread and the
// two-thread layout.
#pragma once

#include <cstddef>
#include <vector>

#include "json/output_buffer.h"

namespace tollcaller::json {

// Lays out the bytes [begin, end) of a checked document, which start `depth` levels deep with
// nothing owed, outside any string or inside one (the document's start, or a checkpoint), into
// out. The last stretch of a document ends with the line feed. Stops early, returning false,
// when `giveUp` turns true (checked about once per buffer's worth of output).
using RangeLayout = bool (*)(OutputBuffer& out, const unsigned char* begin,
                             const unsigned char* end, size_t depth, bool inString, bool last,
                             const bool* giveUp);

// The kernel built for the widest instruction set this processor has.
RangeLayout rangeLayout();

// Every build of the kernel this processor can run (the portable one, the target's baseline,
// and the wider ones chosen at run time), for the tests to hold each to the same output.
struct NamedLayout {
  const char* name;
  RangeLayout range;
};
std::vector<NamedLayout> rangeLayouts();

}  // namespace tollcaller::json
