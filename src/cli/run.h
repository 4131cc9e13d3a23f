// The run sequence: parse the options, make the first request and dispatch on its status.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sink.h"

namespace tollcaller::cli {

inline constexpr long httpPaymentRequired = 402;
inline constexpr std::chrono::seconds requestTimeout{30};

// w receives the reports; errOut the option parser's messages and usage text.
base::MaybeError run(const std::vector<std::string>& args, base::Sink& w, base::Sink& errOut);

}  // namespace tollcaller::cli
