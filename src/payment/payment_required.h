// The reaction to a 402 answer: decode the requirements, report them, and either tell the user
// how to pay or retry once with the payment proof.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/sink.h"
#include "http/client.h"
#include "options/flags.h"

namespace tollcaller::payment {

base::MaybeError handlePaymentRequired(http::Client& client, const options::flags& f,
                                       std::string_view body, base::Sink& w);

}  // namespace tollcaller::payment
