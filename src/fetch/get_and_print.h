// The path shared by the run's first request and the paid retry: one GET of the resource, and
// when the answer is the resource (200), its headline and the body printed as JSON. The body is
// checked while it arrives when it is large, so that printing it waits only for the end of that
// check; what else came back is the caller's to act on.
#pragma once

#include <string_view>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "base/sink.h"
#include "http/client.h"

namespace tollcaller::fetch {

struct Fetched {
  // The GET failed ("<purpose> GET <url>: %w", the URL as the command line shows it), or the
  // resource did not print (printJSON's error, unchanged).
  base::MaybeError error;
  // Status 200: the headline has been written, and the resource too unless error tells why not.
  bool printed = false;
  // Any other status, with the body that came with it.
  long status = 0;
  base::ByteBuffer body;
};

// GETs url, with the payment header when paymentHeaderValue is not empty (getResource); on
// status 200 writes headline and the body to w. purpose names the GET in its error ("initial",
// "paid retry").
Fetched getAndPrint(http::Client& client, std::string_view url, std::string_view paymentHeaderValue,
                    std::string_view purpose, std::string_view headline, base::Sink& w);

}  // namespace tollcaller::fetch
