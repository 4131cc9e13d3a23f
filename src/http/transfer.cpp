/*
 * Runs one request on the client's reused libcurl handle. It first fills the TransferState with
 * the body, the peers and the deadline, then sets the options, runs the loop and closes body
 * observation. On failure it turns libcurl's error text into the shown reason.
 */
#include "http/transfer.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/phase_marks.h"
#include "http/failure_texts.h"
#include "http/origin_tls.h"
#include "http/request_options.h"
#include "http/shown_reason.h"
#include "http/tls_verify_text.h"
#include "http/transfer_loop.h"
#include "url/url.h"

namespace tollcaller::http {
namespace {

// A body whose observer did not let go of it in time stays mapped while the process lives,
// which is not for long: the run fails.
void holdForGood(base::ByteBuffer& body) {
  // Allocated once and never deleted, so the bodies it holds are never destroyed, not even at
  // exit.
  static auto* held = new std::vector<base::ByteBuffer>();
  held->push_back(std::move(body));
}

std::string hostOf(const std::string& address) {
  if (address.empty()) return {};
  base::Result<url::Url> u = url::parse(address);
  return u.ok() ? u.value.hostname() : std::string();
}

}  // namespace

bool TransferState::endObserving(size_t size, bool complete) {
  observing = false;
  // If the deadline has already passed, the grace runs from now; if the deadline lies 3 s ahead,
  // the observer gets until 8 s from now.
  const auto by = std::max(std::chrono::steady_clock::now(), deadline) + observerGrace;
  if (observer->end(size, complete, by)) return true;
  holdForGood(*body);
  fail(Failure::Kind::Body, base::Error(observerStuck()));
  return false;
}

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
  // Cleared so that a message left by an earlier transfer on this handle is never taken for this
  // one's.
  client.errorBuffer[0] = '\0';
  if (base::MaybeError err =
          applyRequestOptions(client.handle, request, state, client.errorBuffer)) {
    result.code = CURLE_FAILED_INIT;
    result.reason = "could not set up the HTTP transfer: " + err->message();
    return result;
  }
  state.deadline = std::chrono::steady_clock::now() + request.timeLeft;
  // Must come before the run, so that the first refusal noted belongs to this transfer alone.
  forgetVerification();
  base::phase::mark("request");
  {
    CloseNotifyScope watch(state);
    result.code = runTransfer(client.handle, state);
  }
  base::phase::mark("last byte");
  detachDebugOutput(c);
  // Observation still open means the callbacks began it and nothing ended it; the body counts as
  // complete only when libcurl reported success.
  if (state.observing && !state.endObserving(body.size(), result.code == CURLE_OK)) {
    result.code = CURLE_WRITE_ERROR;
  }
  if (result.code != CURLE_OK) {
    result.reason = shownReason(client.errorBuffer[0] != '\0' ? client.errorBuffer
                                                              : curl_easy_strerror(result.code));
    // libcurl names the proxy by the URL it was given, which holds no credentials; show it as
    // the user wrote it, password masked.
    if (!request.proxy.empty() && request.proxyShown != request.proxy) {
      // The search resumes past the inserted text, so a shown form that contains the given URL is
      // not replaced again.
      for (size_t at = result.reason.find(request.proxy); at != std::string::npos;
           at = result.reason.find(request.proxy, at + request.proxyShown.size())) {
        result.reason.replace(at, request.proxy.size(), request.proxyShown);
      }
    }
  }
  return result;
}

}  // namespace tollcaller::http
