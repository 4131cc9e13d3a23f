// Re-indenting a checked JSON document straight onto a sink.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/sink.h"
#include "json/checkpoints.h"

namespace tollcaller::json {

// Writes doc, which checkSyntax must have accepted, laid out with two spaces per level, ": "
// after keys, "{}" and "[]" for empty containers, and one line feed at the end. Inside strings
// it escapes <, >, & and raw U+2028, U+2029 as \u003c \u003e \u0026 \u2028 \u2029 and keeps
// every other byte as written. The output streams through a buffer of about 1 MiB in large
// writes. Returns no error for a checked document; the result leaves room for a writer that
// can fail.
//
// With the checkpoints its check recorded, a document of at least `twoThreadsFrom` bytes is
// laid out in stretches on two threads; the bytes written are the same.
base::MaybeError writeIndented(base::Sink& w, std::string_view doc,
                               const Checkpoints* checkpoints = nullptr,
                               size_t twoThreadsFrom = largeDocumentBytes);

}  // namespace tollcaller::json
