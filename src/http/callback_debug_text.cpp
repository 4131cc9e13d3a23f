// The debug callback: libcurl's informational texts, read (libcurl_texts.h) for what they tell
// of an HTTP/2 stream and its connection, and of refusals. Nothing of them is printed.
#include <string_view>

#include "http/callbacks.h"
#include "http/libcurl_texts.h"
#include "http/transfer_state.h"

namespace tollcaller::http {

int onDebugText(CURL*, curl_infotype type, char* data, size_t size, void* state) {
  if (type != CURLINFO_TEXT || state == nullptr) return 0;
  TransferState& st = TransferState::of(state);
  const LibcurlText text = readLibcurlText(std::string_view(data, size));
  switch (text.event) {
    case LibcurlEvent::StreamOpened:
      st.streamId = text.stream;
      break;
    case LibcurlEvent::Goaway:
      st.goawayReceived = true;
      st.goawayError = text.error;
      st.goawayLastStream = text.lastStream;
      break;
    case LibcurlEvent::RefusedStream:
      st.refusal = Refusal::RefusedStream;
      break;
    case LibcurlEvent::Http11Required:
      if (!st.responseStarted()) st.refusal = Refusal::Http11Required;
      break;
    case LibcurlEvent::ConnectionKept:
      st.connectionKept = true;
      break;
    case LibcurlEvent::FrameIn:
      st.framesTraced = true;
      if (text.stream == st.streamId && text.stream > 0 && !st.streamEnded) {
        st.streamEnded = text.endStream;
        if (text.reset && !st.streamReset) {
          st.streamReset = true;
          st.resetError = text.error;
          // REFUSED_STREAM, which libcurl names in no text of its own on a reused connection,
          // and HTTP_1_1_REQUIRED, before any byte of an answer.
          if (text.error == 7 && !st.responseStarted()) st.refusal = Refusal::RefusedStream;
          if (text.error == 13 && !st.responseStarted()) st.refusal = Refusal::Http11Required;
        }
      }
      break;
    case LibcurlEvent::Other:
      break;
  }
  return 0;
}

}  // namespace tollcaller::http
