// The header callback: the status line and the fields of each response head, counted against
// the client's bounds; when a final head ends, whether it is a redirect to follow and where its
// body goes.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "http/callbacks.h"
#include "http/failure_texts.h"
#include "http/header_rules.h"
#include "http/redirect_policy.h"
#include "http/transfer_state.h"
#include "text/ascii.h"

namespace tollcaller::http {
namespace {

void startHead(TransferState& st, long status) {
  st.status = status;
  st.location.clear();
  st.contentEncoding.clear();
  st.hasLocation = st.hasContentEncoding = false;
  st.contentLength = -1;
  st.contentLengthText.clear();
  st.chunked = false;
  st.codings = 0;
}

// Calls take with each element of a comma-separated field value, blanks trimmed, until it
// returns false; returns whether every element was taken.
template <typename Take>
bool takeEachElement(std::string_view value, Take take) {
  size_t start = 0;
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    if (!take(text::trim(value.substr(start, comma - start), text::isAsciiBlank))) return false;
    start = comma + 1;
  }
  return true;
}

// Transfer-Encoding, over every field of it: the client takes the chunked coding alone, which
// libcurl undoes. A body under any other coding, chunked or not behind it, cannot be handed
// over as the server's content (and framing it by the connection's close would hand over the
// coded bytes). Returns false for a list the client refuses.
bool takeTransferCodings(TransferState& st, std::string_view value) {
  return takeEachElement(value, [&st](std::string_view item) {
    if (item.empty()) return true;
    if (!text::equalsIgnoringAsciiCase(item, "chunked") || st.codings > 0) return false;
    ++st.codings;
    st.chunked = true;
    return true;
  });
}

// Every Content-Length field, and every element of a list in one, must name the same length:
// framing a body by one of several lengths would hand over a body cut to (or padded from) the
// wrong one. Returns false for a conflict.
bool takeContentLength(TransferState& st, std::string_view value) {
  return takeEachElement(value, [&st](std::string_view item) {
    if (st.contentLengthText.empty()) {
      st.contentLengthText.assign(item);
      st.contentLength = text::parseDecimal(item, 18);
      return true;
    }
    return item == st.contentLengthText;
  });
}

// A final head has ended: settle where the body goes.
void endHead(TransferState& st) {
  st.headComplete = true;
  // RFC 9112 section 6.3: without a length or the chunked coding, the close ends the body.
  st.bodyUntilClose =
      !st.http2 && !st.chunked && st.contentLength < 0 && st.status != 204 && st.status != 304;
  st.followsRedirect = isFollowedRedirect(st.status, st.location);
  if (st.followsRedirect) {
    st.mode = BodyMode::Discard;
  } else if (st.hasContentEncoding && text::equalsIgnoringAsciiCase(st.contentEncoding, "gzip")) {
    st.mode = BodyMode::Gunzip;
    st.gzip = std::make_unique<GzipDecoder>();
  } else {
    st.mode = BodyMode::Keep;
    // One allocation of the announced size; a refused or absurd size just means growing later.
    if (st.contentLength > 0) {
      const auto expected = static_cast<size_t>(st.contentLength);
      if (st.body->reserve(expected) && st.observer != nullptr && st.body->size() == 0) {
        st.observer->begin(st.body->data(), expected, st.body->capacity());
        st.observing = true;
      }
    }
  }
}

// One field of a head: the few the client acts on are kept. False when the head is refused.
bool readField(const HeaderLine& field, TransferState& st) {
  if (field.name.empty()) return true;
  if (!st.hasLocation && text::equalsIgnoringAsciiCase(field.name, "Location")) {
    st.location.assign(field.value);
    st.hasLocation = true;
  } else if (!st.hasContentEncoding &&
             text::equalsIgnoringAsciiCase(field.name, "Content-Encoding")) {
    st.contentEncoding.assign(field.value);
    st.hasContentEncoding = true;
  } else if (text::equalsIgnoringAsciiCase(field.name, "Content-Length")) {
    if (!takeContentLength(st, field.value)) {
      st.fail(Failure::Kind::Head, base::Error(invalidContentLength));
      return false;
    }
  } else if (text::equalsIgnoringAsciiCase(field.name, "Transfer-Encoding")) {
    if (!takeTransferCodings(st, field.value)) {
      st.fail(Failure::Kind::Head, base::Error(unsupportedTransferCoding));
      return false;
    }
  }
  return true;
}

size_t readHeaderLine(char* data, size_t size, size_t count, TransferState& st) {
  const size_t len = size * count;
  const std::string_view line(data, len);
  const bool blank = line == "\r\n" || line == "\n";
  st.headBytes += len;
  const bool statusLine = !st.headComplete && line.substr(0, 5) == "HTTP/";
  if (!blank && !statusLine) ++st.headFields;
  if (base::MaybeError over = headOverLimit(st.headBytes, st.headFields, st.headComplete)) {
    // Trailers after the body count too, since libcurl keeps every field it hands over until
    // the transfer ends; those of a redirect's body do not fail the exchange.
    if (!st.headComplete) {
      st.fail(Failure::Kind::Head, std::move(over));
    } else if (!st.followsRedirect) {
      st.fail(Failure::Kind::Body, std::move(over));
    }
    return 0;
  }
  if (st.headComplete) return len;
  if (const long status = parseStatusLine(line, st.http2); status != statusLineAbsent) {
    if (status == statusLineInvalid) {
      st.fail(Failure::Kind::Head, base::Error(invalidStatusLineCause));
      return 0;
    }
    if (status < 100) {
      st.fail(Failure::Kind::Head, base::Error(invalidStatusCode(status)));
      return 0;
    }
    startHead(st, status);
    return len;
  }
  if (blank) {
    // An informational head (1xx) is followed by the real one.
    if (st.status >= 200) endHead(st);
    return len;
  }
  return readField(splitHeaderLine(line), st) ? len : 0;
}

}  // namespace

size_t onHeaderLine(char* data, size_t size, size_t count, void* state) {
  TransferState& st = TransferState::of(state);
  try {
    return readHeaderLine(data, size, count, st);
  } catch (...) {
    st.fail(Failure::Kind::OutOfMemory);
    return 0;
  }
}

}  // namespace tollcaller::http
