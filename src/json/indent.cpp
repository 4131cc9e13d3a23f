/*
 * Re-indents a checked document: the range layout is fetched once, passed to the two-thread layout
 * when recorded checkpoints exist and the document reaches twoThreadsFrom, and otherwise run over
 * the whole document on this thread through one output buffer, flushed at the end.
 */
#include "json/indent.h"

#include "json/layout_kernel.h"
#include "json/output_buffer.h"
#include "json/two_thread_layout.h"

namespace tollcaller::json {
namespace {

using Byte = unsigned char;

void layOutOnOneThread(RangeLayout range, base::Sink& w, const Byte* begin, const Byte* end) {
  OutputBuffer out(w, static_cast<size_t>(end - begin));
  range(out, begin, end, 0, false, true, nullptr);
  out.flush();
}

}  // namespace

base::MaybeError writeIndented(base::Sink& w, std::string_view doc, const Checkpoints* checkpoints,
                               size_t twoThreadsFrom) {
  const RangeLayout range = rangeLayout();
  const auto* const begin = reinterpret_cast<const Byte*>(doc.data());
  const Byte* const end = begin + doc.size();
  if (checkpoints != nullptr && !checkpoints->points().empty() && doc.size() >= twoThreadsFrom) {
    // A false result falls through to the one-thread layout below.
    if (layOutOnTwoThreads(range, w, begin, end, checkpoints->points())) return std::nullopt;
  }
  layOutOnOneThread(range, w, begin, end);
  return std::nullopt;
}

}  // namespace tollcaller::json
