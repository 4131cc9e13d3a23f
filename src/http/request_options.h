// The one place where a request becomes curl_easy_setopt calls. Every option a transfer
// depends on is set again before each transfer, because the handle is reused and keeps
// whatever an earlier transfer left in it.
#pragma once

#include "base/error.h"
#include "http/curl_handle.h"
#include "http/outgoing_request.h"
#include "http/transfer_state.h"

namespace tollcaller::http {

// Fails when libcurl refuses an option (the error names the first one refused) or a header list
// cannot be allocated.
MaybeError applyRequestOptions(CurlHandle& handle, const OutgoingRequest& request,
                               TransferState& state, char* errorBuffer);

}  // namespace tollcaller::http
