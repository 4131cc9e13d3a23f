// The decoder of 402 bodies on any body:
// - it never accepts what the syntax check refuses, and for such a body its error is the
//   syntax message inside "decoding 402 body: %w (body: %s)";
// - every error quotes the whole body unchanged and leaves the record all empty; the
//   no-requirement error wraps nothing;
// - an accepted body is an object, and every field it yields is valid UTF-8 (bytes that are
//   not become U+FFFD when read).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/syntax.h"
#include "payment/requirements.h"
#include "property.h"

namespace tollcaller::fuzz {
namespace {

bool allEmpty(const PaymentRequirements& r) {
  return r.Scheme.empty() && r.Amount.empty() && r.Asset.empty() && r.Network.empty() &&
         r.PayTo.empty() && r.ProductID.empty() && r.Resource.empty() && r.Nonce.empty();
}

void checkFieldsAreUtf8(const PaymentRequirements& r) {
  for (const std::string* field : {&r.Scheme, &r.Amount, &r.Asset, &r.Network, &r.PayTo,
                                   &r.ProductID, &r.Resource, &r.Nonce}) {
    require(isValidUtf8(*field), "every decoded field is valid UTF-8", *field);
  }
}

std::string_view withoutLeadingWhiteSpace(std::string_view s) {
  const size_t start = s.find_first_not_of(" \t\r\n");
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

}  // namespace
}  // namespace tollcaller::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollcaller;
  using namespace tollcaller::fuzz;
  const std::string_view body = inputText(data, size);

  const MaybeError syntax = json::checkSyntax(body);
  const Result<PaymentRequirements> r = parsePaymentRequirements(body);
  const std::string quoted = " (body: " + std::string(body) + ")";

  if (syntax) {
    require(!r.ok(), "the decoder never accepts what the syntax check refuses", body);
    requireEqual(r.error->message(), "decoding 402 body: " + syntax->message() + quoted,
                 "a refused body gives the syntax message in the decoding error");
  }
  if (!r.ok()) {
    require(allEmpty(r.value), "a failed decoding leaves the record all empty");
    const std::string& message = r.error->message();
    if (message.compare(0, 19, "decoding 402 body: ") == 0) {
      require(message.size() >= quoted.size() &&
                  message.compare(message.size() - quoted.size(), quoted.size(), quoted) == 0,
              "the decoding error ends with the whole body", message);
      require(r.error->cause() != nullptr, "the reader's error stays reachable", message);
    } else {
      requireEqual(message, "402 response contained no accepts[] requirements" + quoted,
                   "the only other error is the no-requirement one");
      require(r.error->cause() == nullptr, "the no-requirement error wraps nothing", message);
    }
    return 0;
  }
  require(withoutLeadingWhiteSpace(body).substr(0, 1) == "{", "only an object can be accepted",
          body);
  checkFieldsAreUtf8(r.value);
  return 0;
}
