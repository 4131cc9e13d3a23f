/*
 * Makes one GET with a streaming check attached and sorts the outcome. A failure is wrapped with
 * the purpose and the shown URL, and a 200 writes the headline and then the JSON. Any other status
 * hands back the status and the body.
 */
#include "fetch/get_and_print.h"

#include <string>
#include <utility>

#include "http/get_resource.h"
#include "json/print_json.h"
#include "json/streaming_check.h"
#include "url/shown_url.h"

namespace tollcaller::fetch {

Fetched getAndPrint(http::Client& client, std::string_view url, std::string_view paymentHeaderValue,
                    std::string_view purpose, std::string_view headline, base::Sink& w) {
  Fetched out;
  // Its thread is done once getResource is.
  json::StreamingCheck check;
  http::ResponseResult response = http::getResource(client, url, paymentHeaderValue, &check);
  if (response.error) {
    std::string before(purpose);
    before.append(" GET ").append(url::shownUrl(url)).append(": ");
    out.error = base::Error::wrap(before, std::move(*response.error));
    return out;
  }
  if (response.status == 200) {
    w.write(headline);
    // Any error from printJSON is passed on unchanged, while printed still records that the
    // headline went out.
    out.error = json::printJSON(w, response.body.view(), check.verdictFor(response.body.view()));
    out.printed = true;
    return out;
  }
  out.status = response.status;
  out.body = std::move(response.body);
  return out;
}

}  // namespace tollcaller::fetch
