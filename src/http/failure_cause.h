// Why an exchange ends with a failure, decided from libcurl's result code and what the
// callbacks saw (the transfer state), so that one event reads the same whatever libcurl version
// words it: the one place where libcurl's codes and the observations become causes. The words
// themselves are in failure_texts.h.
#pragma once

#include <chrono>
#include <optional>

#include "base/error.h"
#include "http/transfer.h"
#include "http/transfer_state.h"

namespace tollcaller::http {

struct Cause {
  // Performing: no final response ("performing request: %w"); Reading: the final response's
  // body did not arrive whole ("reading response body: %w", the status kept).
  enum class Stage { Performing, Reading } stage;
  base::Error reason;
};

// The failure a finished transfer ends the exchange with, or none when it brought a head to
// act on: a final answer, or a redirect to follow (whose body is thrown away, so losing it is
// no failure of the exchange). `limit` is the exchange's time limit, named in a timeout.
std::optional<Cause> describeFailure(const TransferState& transfer, const TransferResult& done,
                                     std::chrono::milliseconds limit);

// Once the final answer's transfer succeeded: why its body is not whole after all (the reason
// for "reading response body"), or none. Finishes the gzip decoding.
base::MaybeError checkWholeBody(TransferState& transfer);

}  // namespace tollcaller::http
