/*
 * Writes the proof's five fields as one compact JSON object, then base64-encodes that text for the
 * header.
 */
#include "payment/proof.h"

#include "json/writer.h"
#include "text/base64.h"

namespace tollcaller::payment {

base::Result<std::string> encodePaymentProof(const PaymentProof& proof) {
  base::Result<std::string> raw = json::writeCompactObject({
      {"txHash", proof.TxHash},
      {"from", proof.From},
      {"amount", proof.Amount},
      {"network", proof.Network},
      {"nonce", proof.Nonce},
  });
  // On a writer error the value is left empty and nothing is encoded.
  if (raw.error) return {{}, base::Error::wrap("marshaling proof: ", std::move(*raw.error))};
  return {text::base64Encode(raw.value), std::nullopt};
}

}  // namespace tollcaller::payment
