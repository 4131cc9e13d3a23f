#include "payment/payment_required.h"

#include <string>

#include "http/get_resource.h"
#include "json/print_json.h"
#include "json/streaming_check.h"
#include "payment/proof.h"
#include "payment/requirements.h"
#include "url/shown_url.h"

namespace tollcaller {
namespace {

constexpr std::string_view paymentHeaderName = "X-PAYMENT";

// The eight lines, colons in column 13; values go in unchanged, empty ones included.
std::string requirementReport(const PaymentRequirements& req) {
  std::string text = "402 Payment Required \u2014 payment requirements:\n";
  text.append("  scheme    : ").append(req.Scheme).append("\n");
  text.append("  amount    : ").append(req.Amount).append(" ").append(req.Asset).append("\n");
  text.append("  network   : ").append(req.Network).append("\n");
  text.append("  payTo     : ").append(req.PayTo).append("\n");
  text.append("  productId : ").append(req.ProductID).append("\n");
  text.append("  resource  : ").append(req.Resource).append("\n");
  text.append("  nonce     : ").append(req.Nonce).append("\n");
  return text;
}

}  // namespace

MaybeError handlePaymentRequired(http::Client& client, const flags& f, std::string_view body,
                                 Sink& w) {
  Result<PaymentRequirements> decoded = parsePaymentRequirements(body);
  if (!decoded.ok()) return std::move(decoded.error);
  const PaymentRequirements& req = decoded.value;

  w.write(requirementReport(req));

  // Only an empty hash means "not paid yet"; blanks are a value like any other.
  if (f.txHash.empty()) {
    std::string text = "\nPay ";
    text.append(req.Amount).append(" ").append(req.Asset).append(" on ").append(req.Network);
    text.append(" to ").append(req.PayTo);
    text.append(", then re-run with --tx-hash (and --from) to retrieve the result.\n");
    w.write(text);
    return std::nullopt;
  }

  PaymentProof proof;
  proof.TxHash = f.txHash;
  proof.From = f.from;
  proof.Amount = req.Amount;
  proof.Network = f.network.empty() ? req.Network : f.network;
  proof.Nonce = req.Nonce;
  Result<std::string> header = encodePaymentProof(proof);
  if (!header.ok()) return Error::wrap("encoding payment proof: ", std::move(*header.error));

  std::string announcement = "\nPaying with ";
  announcement.append(paymentHeaderName).append(" header (proof for tx ");
  announcement.append(f.txHash).append(")...\n");
  w.write(announcement);

  json::StreamingCheck check;
  http::ResponseResult retry = http::getResource(client, f.url, header.value, &check);
  if (retry.error) {
    return Error::wrap("paid retry GET " + shownUrl(f.url) + ": ", std::move(*retry.error));
  }
  if (retry.status == 200) {
    w.write("\n200 OK \u2014 paid result:\n");
    return printJSON(w, retry.body.view(), check.verdictFor(retry.body.view()));
  }

  w.write("\npayment not accepted (status " + std::to_string(retry.status) + "):\n");
  // A refusal that is not JSON is still worth showing: print it as it came.
  if (MaybeError perr = printJSON(w, retry.body.view())) {
    std::string raw(retry.body.view());
    raw += '\n';
    w.write(raw);
  }
  return Error("paid retry returned status " + std::to_string(retry.status));
}

}  // namespace tollcaller
