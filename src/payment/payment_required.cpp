#include "payment/payment_required.h"

#include <string>

#include "fetch/get_and_print.h"
#include "json/print_json.h"
#include "payment/proof.h"
#include "payment/requirements.h"

namespace tollcaller::payment {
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

base::MaybeError handlePaymentRequired(http::Client& client, const options::flags& f,
                                       std::string_view body, base::Sink& w) {
  base::Result<PaymentRequirements> decoded = parsePaymentRequirements(body);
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
  base::Result<std::string> header = encodePaymentProof(proof);
  if (!header.ok()) return base::Error::wrap("encoding payment proof: ", std::move(*header.error));

  std::string announcement = "\nPaying with ";
  announcement.append(paymentHeaderName).append(" header (proof for tx ");
  announcement.append(f.txHash).append(")...\n");
  w.write(announcement);

  fetch::Fetched retry = fetch::getAndPrint(client, f.url, header.value, "paid retry",
                                            "\n200 OK \u2014 paid result:\n", w);
  // Failed, or the resource is printed: either way this is the end.
  if (retry.error || retry.printed) return std::move(retry.error);

  w.write("\npayment not accepted (status " + std::to_string(retry.status) + "):\n");
  // A refusal that is not JSON is still worth showing: print it as it came.
  if (base::MaybeError perr = json::printJSON(w, retry.body.view())) {
    std::string raw(retry.body.view());
    raw += '\n';
    w.write(raw);
  }
  return base::Error("paid retry returned status " + std::to_string(retry.status));
}

}  // namespace tollcaller::payment
