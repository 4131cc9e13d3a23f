#include "http/transfer.h"

#include <string>

#include "base/phase_marks.h"
#include "http/request_options.h"
#include "http/tls_verify_text.h"
#include "http/transfer_loop.h"
#include "url/url.h"

namespace tollcaller::http {
namespace {

std::string hostOf(const std::string& address) {
  if (address.empty()) return {};
  base::Result<url::Url> u = url::parse(address);
  return u.ok() ? u.value.hostname() : std::string();
}

}  // namespace

TransferResult performTransfer(ClientState& client, const OutgoingRequest& request,
                               TransferState& state, base::ByteBuffer& body) {
  TransferResult result;
  CURL* c = client.handle.get();
  if (c == nullptr) {
    result.code = CURLE_FAILED_INIT;
    const base::MaybeError& refused = client.handle.startError();
    result.reason = refused ? refused->message() : "could not create an HTTP transfer handle";
    return result;
  }
  state.curl = c;
  state.body = &body;
  state.https = request.https;
  state.peers.viaHttpsProxy = request.proxy.rfind("https://", 0) == 0;
  state.peers.host = hostOf(request.target);
  state.peers.proxyHost = hostOf(request.proxy);
  client.errorBuffer[0] = '\0';
  if (base::MaybeError err =
          applyRequestOptions(client.handle, request, state, client.errorBuffer)) {
    result.code = CURLE_FAILED_INIT;
    result.reason = "could not set up the HTTP transfer: " + err->message();
    return result;
  }
  forgetVerification();
  base::phase::mark("request");
  result.code = runTransfer(client.handle, state);
  base::phase::mark("last byte");
  detachDebugOutput(c);
  if (state.observing) {
    state.observer->end(body.size(), result.code == CURLE_OK);
    state.observing = false;
  }
  if (result.code != CURLE_OK) {
    result.reason =
        client.errorBuffer[0] != '\0' ? client.errorBuffer : curl_easy_strerror(result.code);
    // libcurl names the proxy by the URL it was given, which holds no credentials; show it as
    // the user wrote it, password masked.
    if (!request.proxy.empty() && request.proxyShown != request.proxy) {
      for (size_t at = result.reason.find(request.proxy); at != std::string::npos;
           at = result.reason.find(request.proxy, at + request.proxyShown.size())) {
        result.reason.replace(at, request.proxy.size(), request.proxyShown);
      }
    }
  }
  return result;
}

}  // namespace tollcaller::http
