// The proof of payment and its "X-PAYMENT" header value: the proof as one compact JSON object
// in field order, in standard base64.
#pragma once

#include <string>

#include "base/error.h"

namespace tollcaller::payment {

struct PaymentProof {
  std::string TxHash;   // "txHash"
  std::string From;     // "from"
  std::string Amount;   // "amount"
  std::string Network;  // "network"
  std::string Nonce;    // "nonce"
};

// The header value. The only error is "marshaling proof: %w" from the JSON writer.
base::Result<std::string> encodePaymentProof(const PaymentProof& proof);

}  // namespace tollcaller::payment
