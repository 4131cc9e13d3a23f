/*
 * Runs the program once. It parses the flags and GETs the URL without a payment header, stopping
 * there if that failed or printed the resource. A 402 hands its body to the payment handler; any
 * other status becomes an error.
 */
#include "cli/run.h"

#include <string>

#include "fetch/get_and_print.h"
#include "http/client.h"
#include "options/flags.h"
#include "payment/payment_required.h"
#include "url/shown_url.h"

namespace tollcaller::cli {

base::MaybeError run(const std::vector<std::string>& args, base::Sink& w, base::Sink& errOut) {
  base::Result<options::flags> parsed = options::parseFlags(args, errOut);
  if (!parsed.ok()) return std::move(parsed.error);
  const options::flags& f = parsed.value;

  http::Client client(requestTimeout);
  fetch::Fetched first = fetch::getAndPrint(
      client, f.url, "", "initial", "200 OK \u2014 resource was free or already paid:\n", w);
  // Failed, or the resource is printed: either way this is the end.
  if (first.error || first.printed) return std::move(first.error);
  if (first.status == httpPaymentRequired) {
    return payment::handlePaymentRequired(client, f, first.body.view(), w);
  }
  std::string message =
      "unexpected status " + std::to_string(first.status) + " from " + url::shownUrl(f.url) + ": ";
  // The body is appended in place, so it is copied only once into the message, after the status
  // and the shown URL.
  message.append(first.body.view());
  return base::Error(std::move(message));
}

}  // namespace tollcaller::cli
