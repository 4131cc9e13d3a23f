// The reader of libcurl's texts on any text, and on any server bytes inside the texts that quote
// them: server bytes never make an event, whatever they hold; an event is only read from a text
// that starts with its own words; and libcurl's account of a failure, shown, is one line without
// a control byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/libcurl_texts.h"
#include "http/shown_reason.h"
#include "property.h"

namespace {

using tollcaller::http::LibcurlEvent;
using tollcaller::http::LibcurlText;
using tollcaller::http::readLibcurlText;

bool startsWith(std::string_view s, std::string_view lead) {
  return s.substr(0, lead.size()) == lead;
}

// The words each event's text starts with.
bool hasLeadOf(const LibcurlText& t, std::string_view text) {
  switch (t.event) {
    case LibcurlEvent::StreamOpened:
    case LibcurlEvent::FrameIn:
      return startsWith(text, "[HTTP/2] [");
    case LibcurlEvent::Goaway:
      return startsWith(text, "received GOAWAY, error=");
    case LibcurlEvent::RefusedStream:
      return startsWith(text, "REFUSED_STREAM, retrying a fresh connect");
    case LibcurlEvent::Http11Required:
      return startsWith(text, "HTTP/2 stream ");
    case LibcurlEvent::ConnectionKept:
      return startsWith(text, "Connection #");
    case LibcurlEvent::Other:
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollcaller;
  using namespace tollcaller::fuzz;
  const std::string_view input = inputText(data, size);

  const LibcurlText any = readLibcurlText(input);
  require(hasLeadOf(any, input), "an event is read only from a text with its own words", input);

  // Texts that quote the server: a header of any head, a certificate field.
  for (const char* lead : {"[HTTP/2] [1] header: x-a: ", "[HTTP/2] [1] status: ", " subject: ",
                           " issuer: ", "[HTTP/2] [1] header: "}) {
    const std::string quoted = std::string(lead) + std::string(input) + "\n";
    require(readLibcurlText(quoted).event == LibcurlEvent::Other,
            "a text quoting the server is no event", quoted);
  }
  // A GOAWAY's debug data: the frame counts as one of stream 0, nothing more.
  const std::string goaway = "[HTTP/2] [0] <- FRAME[GOAWAY, error=0, reason='" +
                             std::string(input) + "', last_stream=1]\n";
  const LibcurlText g = readLibcurlText(goaway);
  require(g.event == LibcurlEvent::FrameIn && g.stream == 0 && !g.endStream && !g.reset,
          "a GOAWAY frame counts as a frame of stream 0 alone", goaway);

  const std::string shown = http::shownReason(input);
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    require(c >= 0x20 && c != 0x7f, "a shown account holds no control byte", shown);
    if (c == 0xc2 && i + 1 < shown.size()) {
      const auto next = static_cast<unsigned char>(shown[i + 1]);
      require(next < 0x80 || next > 0x9f, "a shown account holds no C1 control", shown);
    }
  }
  return 0;
}
