// Runs one transfer of the easy handle on its multi stack, the client's own loop around
// libcurl's: libcurl calls nothing of the client while a handshake waits for a silent peer
// (from 8.2x on not even the progress callback), so the loop itself wakes when the handshake
// limit comes due.
#pragma once

#include <curl/curl.h>

#include "http/curl_handle.h"
#include "http/transfer_state.h"

namespace tollcaller::http {

// libcurl's result for the transfer; a handshake over its limit ends it with
// CURLE_ABORTED_BY_CALLBACK and the HandshakeTimeout failure in `state`. The handle is off the
// stack again when this returns.
CURLcode runTransfer(CurlHandle& handle, TransferState& state);

}  // namespace tollcaller::http
