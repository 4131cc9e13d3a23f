// The body of a 402 answer and the first way to pay that it offers.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tollcaller::payment {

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

// The whole 402 body as read; lives for one call of parsePaymentRequirements. Only what is used
// is kept: "error" and "reason" are read and discarded, and of "accepts" the first element is
// kept with the list's length, the later elements being read only to be checked. A body of
// many small elements, or one long discarded text, must not cost memory beyond the body itself.
struct paymentRequiredBody {
  PaymentRequirements FirstAccepted;  // "accepts"[0]
  size_t AcceptsLength = 0;           // the number of elements of "accepts"
};

// The first element of "accepts". Errors: "decoding 402 body: %w (body: %s)" when the JSON
// reader rejects the body, and "402 response contained no accepts[] requirements (body: %s)"
// when "accepts" holds no element; both quote the whole body unchanged.
base::Result<PaymentRequirements> parsePaymentRequirements(std::string_view body);

}  // namespace tollcaller::payment
