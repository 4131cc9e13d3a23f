// One transfer on the reused handle: the request goes out, the response head and body come back
// through the callbacks into a TransferState.
#pragma once

#include <string>

#include <curl/curl.h>

#include "base/byte_buffer.h"
#include "http/client_state.h"
#include "http/outgoing_request.h"
#include "http/transfer_state.h"

namespace tollcaller::http {

struct TransferResult {
  CURLcode code = CURLE_OK;
  std::string reason;  // libcurl's own account of a failure, when code is not CURLE_OK
};

TransferResult performTransfer(ClientState& client, const OutgoingRequest& request,
                               TransferState& state, base::ByteBuffer& body);

}  // namespace tollcaller::http
