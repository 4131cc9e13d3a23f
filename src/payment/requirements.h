// The body of a 402 answer and the first way to pay that it offers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tollcaller {

// One offered way to pay; every field is a text, passed on unvalidated.
struct PaymentRequirements {
  std::string Scheme;     // "scheme"
  std::string Amount;     // "amount"
  std::string Asset;      // "asset"
  std::string Network;    // "network"
  std::string PayTo;      // "payTo"
  std::string ProductID;  // "productId"
  std::string Resource;   // "resource"
  std::string Nonce;      // "nonce"
};

// The whole 402 body as read; lives for one call of parsePaymentRequirements.
struct paymentRequiredBody {
  std::string Error;                          // "error", read and discarded
  std::vector<PaymentRequirements> Accepts;   // "accepts", only the first is used
  std::string Reason;                         // "reason", read and discarded
};

// The first element of "accepts". Errors: "decoding 402 body: %w (body: %s)" when the JSON
// reader rejects the body, and "402 response contained no accepts[] requirements (body: %s)"
// when "accepts" holds no element; both quote the whole body unchanged.
Result<PaymentRequirements> parsePaymentRequirements(std::string_view body);

}  // namespace tollcaller
