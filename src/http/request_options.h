// The one place where curl_easy_setopt is called: a request becomes options here, and so does
// every later change to them. Every option a transfer depends on is set again before each
// transfer, because the handle is reused and keeps whatever an earlier transfer left in it.
#pragma once

#include <curl/curl.h>

#include "base/error.h"
#include "http/curl_handle.h"
#include "http/outgoing_request.h"
#include "http/transfer_state.h"

namespace tollcaller::http {

// Fails when libcurl refuses an option (the error names the first one refused) or a header list
// cannot be allocated.
base::MaybeError applyRequestOptions(CurlHandle& handle, const OutgoingRequest& request,
                                     TransferState& state, char* errorBuffer);

// Once the connection is known (onBeforeRequest): whether the body is read to the end of its
// HTTP/2 stream rather than to its announced length.
void readStreamsToTheirEnd(CURL* curl, bool http2) noexcept;

// After a transfer: the handle outlives its state, so texts from closing cached connections
// later go nowhere.
void detachDebugOutput(CURL* curl) noexcept;

}  // namespace tollcaller::http
