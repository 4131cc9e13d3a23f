// The exchange: the request for the URL, one transfer of it (sent once more when the server
// refused it unprocessed), and the redirects the policy (redirect_policy.h) follows, until a
// final answer or a failure.
#include "http/get_resource.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "http/attempt_count.h"
#include "http/build_request.h"
#include "http/client_state.h"
#include "http/failure_cause.h"
#include "http/failure_texts.h"
#include "http/redirect_policy.h"
#include "http/transfer.h"
#include "text/quote.h"
#include "url/shown_url.h"
#include "url/url.h"

namespace tollcaller::http {
namespace {

using Clock = std::chrono::steady_clock;

ResponseResult failure(long status, base::Error error) {
  ResponseResult result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

// "performing request: Get "<url>": <reason>", the URL with any password masked.
ResponseResult performingFailure(const std::string& shown, base::Error reason) {
  base::Error client = base::Error::wrap("Get " + text::quote(shown) + ": ", std::move(reason));
  return failure(0, base::Error::wrap("performing request: ", std::move(client)));
}

ResponseResult readingFailure(long status, base::Error cause) {
  return failure(status, base::Error::wrap("reading response body: ", std::move(cause)));
}

ResponseResult failureOf(Cause cause, long status, const std::string& shown) {
  if (cause.stage == Cause::Stage::Reading) return readingFailure(status, std::move(cause.reason));
  return performingFailure(shown, std::move(cause.reason));
}

// One transfer of the request into body; a request the server refused unprocessed goes out
// once more, unless libcurl already sent it again itself. Fails only when no time is left for
// that.
base::Result<TransferResult> perform(const RequestContext& c, base::BodyObserver* observer,
                                     OutgoingRequest& request, TransferState& transfer,
                                     base::ByteBuffer& body) {
  AttemptCount attempts;
  Refusal refusal = Refusal::None;
  auto attempt = [&] {
    body.clear();
    transfer = TransferState();
    transfer.observer = observer;
    transfer.attempts = &attempts;
    transfer.refusal = refusal;
    return performTransfer(c.state, request, transfer, body);
  };
  base::Result<TransferResult> done;
  done.value = attempt();
  refusal = transfer.lastRefusal();
  if (done.value.code != CURLE_OK && !transfer.failed(Failure::Kind::ResendStopped) &&
      refusal != Refusal::None && !transfer.responseStarted() && attempts.sent < maxSends) {
    // On a new connection: libcurl never reuses one that is shutting down.
    const auto rest =
        std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - Clock::now());
    if (rest.count() <= 0) return {{}, base::Error(timeoutBeforeHead(c.limit))};
    request.timeLeft = rest;
    done.value = attempt();
  }
  return done;
}

// The final answer, once its body is known to have arrived whole.
ResponseResult finishAnswer(TransferState& transfer, base::ByteBuffer body) {
  if (base::MaybeError err = checkWholeBody(transfer))
    return readingFailure(transfer.status, std::move(*err));
  ResponseResult result;
  result.status = transfer.status;
  result.body = std::move(body);
  return result;
}

}  // namespace

ResponseResult getResource(Client& client, std::string_view rawUrl,
                           std::string_view paymentHeaderValue, base::BodyObserver* observer) {
  base::Result<url::Url> parsed = url::parse(rawUrl);
  if (!parsed.ok())
    return failure(0, base::Error::wrap("building request: ", std::move(*parsed.error)));

  RequestContext c{client.state(),
                   Clock::now() + client.timeout(),
                   client.timeout(),
                   bearerFromEnvironment(),
                   paymentHeaderValue,
                   false,
                   {}};
  const url::Url first = parsed.value;
  url::Url current = std::move(parsed.value);
  base::ByteBuffer body;
  for (int sent = 1;; ++sent) {
    // What the parser made of the text may still show a password it did not see as one (a
    // raw "#" or "/" inside it), so the written form is masked by its form as well.
    const std::string shown = url::maskPassword(current.redacted());

    base::Result<OutgoingRequest> request = buildRequest(c, current);
    if (!request.ok()) return performingFailure(shown, std::move(*request.error));
    TransferState transfer;
    base::Result<TransferResult> done = perform(c, observer, request.value, transfer, body);
    if (!done.ok()) return performingFailure(shown, std::move(*done.error));
    if (std::optional<Cause> failed = describeFailure(transfer, done.value, c.limit)) {
      return failureOf(std::move(*failed), transfer.status, shown);
    }
    if (!transfer.followsRedirect) return finishAnswer(transfer, std::move(body));

    base::Result<url::Url> next = url::resolve(current, transfer.location);
    if (!next.ok()) {
      return performingFailure(
          shown, base::Error::wrap("failed to parse Location header " +
                                       text::quote(url::shownUrl(transfer.location)) + ": ",
                                   std::move(*next.error)));
    }
    if (sent >= maxRequests) {
      return performingFailure(
          url::shownUrl(transfer.location),
          base::Error("stopped after " + std::to_string(maxRequests) + " redirects"));
    }
    c.referer = refererFor(current, next.value);
    // Once the key has been kept from one host it stays kept, even on the way back.
    if (!keepsAuthorization(first, next.value)) c.authorizationDropped = true;
    current = std::move(next.value);
  }
}

}  // namespace tollcaller::http
