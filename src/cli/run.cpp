#include "cli/run.h"

#include <string>

#include "http/client.h"
#include "http/get_resource.h"
#include "json/print_json.h"
#include "json/streaming_check.h"
#include "options/flags.h"
#include "payment/payment_required.h"
#include "url/shown_url.h"

namespace tollcaller {

MaybeError run(const std::vector<std::string>& args, Sink& w, Sink& errOut) {
  Result<flags> parsed = parseFlags(args, errOut);
  if (!parsed.ok()) return std::move(parsed.error);
  const flags& f = parsed.value;

  http::Client client(requestTimeout);
  // Checked while it arrives when it is large; the check's thread is done once getResource is.
  json::StreamingCheck check;
  http::ResponseResult first = http::getResource(client, f.url, "", &check);
  if (first.error) {
    return Error::wrap("initial GET " + shownUrl(f.url) + ": ", std::move(*first.error));
  }
  if (first.status == 200) {
    w.write("200 OK \u2014 resource was free or already paid:\n");
    return printJSON(w, first.body.view(), check.verdictFor(first.body.view()));
  }
  if (first.status == httpPaymentRequired) {
    return handlePaymentRequired(client, f, first.body.view(), w);
  }
  std::string message =
      "unexpected status " + std::to_string(first.status) + " from " + shownUrl(f.url) + ": ";
  message.append(first.body.view());
  return Error(std::move(message));
}

}  // namespace tollcaller
