#include "payment/proof.h"

#include "json/writer.h"
#include "text/base64.h"

namespace tollcaller {

Result<std::string> encodePaymentProof(const PaymentProof& proof) {
  Result<std::string> raw = json::writeCompactObject({
      {"txHash", proof.TxHash},
      {"from", proof.From},
      {"amount", proof.Amount},
      {"network", proof.Network},
      {"nonce", proof.Nonce},
  });
  Result<std::string> result;
  if (raw.error) {
    result.error = Error::wrap("marshaling proof: ", *raw.error);
    return result;
  }
  result.value = text::base64Encode(raw.value);
  return result;
}

}  // namespace tollcaller
