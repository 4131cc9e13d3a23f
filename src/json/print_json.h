// The JSON result printer: checks that a body is exactly one well-formed JSON document and
// writes it re-indented with two spaces per level, HTML-safe escapes added, and one line feed.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/sink.h"
#include "json/syntax.h"

namespace tollcaller::json {

// On success writes the indented document and a line feed to w and returns no error. On
// failure writes nothing and returns "response is not JSON: %w" around the syntax message
// (or "formatting JSON: %w", a path that a checked body never takes).
base::MaybeError printJSON(base::Sink& w, std::string_view body);

// The same, for a body whose syntax check may already have been done while it arrived: with a
// verdict, that verdict stands in for the check; without one, the body is checked here.
base::MaybeError printJSON(base::Sink& w, std::string_view body,
                           const std::optional<json::Verdict>& checked);

}  // namespace tollcaller::json
