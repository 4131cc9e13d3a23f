#include "http/transfer_loop.h"

#include <algorithm>
#include <chrono>

namespace tollcaller::http {
namespace {

// The longest the loop sleeps when nothing is due: libcurl's own timers shorten it.
constexpr std::chrono::milliseconds idleWait{1000};

int waitFor(const TransferState& state) {
  std::chrono::milliseconds wait = idleWait;
  if (const auto left = state.handshakeTimeLeft()) {
    // Rounded up, so that the wake-up finds the limit passed rather than just short of it.
    wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*left));
  }
  return static_cast<int>(std::max(wait, std::chrono::milliseconds{1}).count());
}

// The result of the handle's finished transfer, once the stack reports it.
bool finished(CURLM* multi, CURL* easy, CURLcode& result) {
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
      result = msg->data.result;
      return true;
    }
  }
  return false;
}

}  // namespace

CURLcode runTransfer(CurlHandle& handle, TransferState& state) {
  CURLM* multi = handle.multi();
  CURL* easy = handle.get();
  if (CURLMcode added = curl_multi_add_handle(multi, easy); added != CURLM_OK) {
    return added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
  }
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (CURLMcode m = curl_multi_perform(multi, &running); m != CURLM_OK) {
      result = m == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
      break;
    }
    if (finished(multi, easy, result)) break;
    if (running == 0) {  // never without a result, but never a loop without an end either
      result = CURLE_FAILED_INIT;
      break;
    }
    if (const auto left = state.handshakeTimeLeft(); left && left->count() <= 0) {
      state.fail(Failure::Kind::HandshakeTimeout);
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (CURLMcode m = curl_multi_poll(multi, nullptr, 0, waitFor(state), nullptr); m != CURLM_OK) {
      result = m == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
      break;
    }
  }
  // Taking the handle off the stack ends a transfer still under way and closes its connection.
  (void)curl_multi_remove_handle(multi, easy);
  return result;
}

}  // namespace tollcaller::http
