// The reaction to a 402 answer: decode the requirements, report them, and either tell the user
// how to pay or retry once with the payment proof.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/sink.h"
#include "options/flags.h"
#include "http/client.h"

namespace tollcaller {

MaybeError handlePaymentRequired(http::Client& client, const flags& f, std::string_view body,
                                 Sink& w);

}  // namespace tollcaller
