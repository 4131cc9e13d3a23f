// The payment proof and base64 on any texts:
// - every proof encodes, and its header value is non-empty padded standard base64;
// - it decodes from base64 into JSON that the syntax check accepts, and encodes back to itself;
// - that JSON is one object with the five members in field order, each value reading back as
//   its field (with U+FFFD for each byte where no valid UTF-8 sequence begins), and holds no
//   raw control byte, no < > & and no line or paragraph separator;
// - base64 decoding of the raw input, when it succeeds, re-encodes to a text of the same length
//   that decodes to the same bytes; encoding then decoding the raw input gives it back.
// The input holds the five fields separated by NUL bytes; the last field takes the rest.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/cursor.h"
#include "json/syntax.h"
#include "payment/proof.h"
#include "property.h"
#include "text/base64.h"

namespace tollcaller::fuzz {
namespace {

payment::PaymentProof proofFrom(std::string_view input) {
  payment::PaymentProof proof;
  std::string* const fields[] = {&proof.TxHash, &proof.From, &proof.Amount, &proof.Network,
                                 &proof.Nonce};
  for (size_t i = 0; i < 5; ++i) {
    const size_t nul = i < 4 ? input.find('\0') : std::string_view::npos;
    fields[i]->assign(input.substr(0, nul));
    if (nul == std::string_view::npos) break;
    input.remove_prefix(nul + 1);
  }
  return proof;
}

bool isBase64Text(std::string_view s) {
  if (s.empty() || s.size() % 4 != 0) return false;
  const size_t pad = s.size() - s.find_last_not_of('=') - 1;
  if (pad > 2) return false;
  for (char c : s.substr(0, s.size() - pad)) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

void checkWireBytes(const std::string& raw) {
  for (char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    require(b >= 0x20 && c != '<' && c != '>' && c != '&', "no raw control byte or < > &", raw);
  }
  require(raw.find("\xe2\x80\xa8") == std::string::npos &&
              raw.find("\xe2\x80\xa9") == std::string::npos,
          "no raw line or paragraph separator", raw);
  require(isValidUtf8(raw), "the proof is valid UTF-8", raw);
}

void checkMembers(const std::string& raw, const payment::PaymentProof& proof) {
  struct Member {
    const char* key;
    const std::string* value;
  };
  const Member members[] = {{"txHash", &proof.TxHash},
                            {"from", &proof.From},
                            {"amount", &proof.Amount},
                            {"network", &proof.Network},
                            {"nonce", &proof.Nonce}};
  json::Cursor cursor(raw);
  require(cursor.peek() == json::Kind::Object, "the proof is an object", raw);
  cursor.enter();
  std::string key, value;
  for (const Member& m : members) {
    require(cursor.next(), "the proof has all five members", raw);
    cursor.readKey(key);
    requireEqual(key, m.key, "the members stand in field order");
    require(cursor.peek() == json::Kind::String, "every member is a string", raw);
    cursor.readString(value);
    requireEqual(value, withReplacementCharacters(*m.value), "every value reads back");
  }
  require(!cursor.next(), "the proof has no sixth member", raw);
}

void checkBase64(std::string_view input) {
  const std::optional<std::string> back = text::base64Decode(text::base64Encode(input));
  require(back.has_value() && *back == input, "base64 encoding decodes back", input);

  const std::optional<std::string> decoded = text::base64Decode(input);
  if (!decoded) return;
  const std::string encoded = text::base64Encode(*decoded);
  require(encoded.size() == input.size(), "decoded base64 re-encodes to the same length", input);
  const std::optional<std::string> again = text::base64Decode(encoded);
  require(again.has_value() && *again == *decoded, "re-encoded base64 decodes the same", input);
}

}  // namespace
}  // namespace tollcaller::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollcaller;
  using namespace tollcaller::fuzz;
  const std::string_view input = inputText(data, size);
  checkBase64(input);

  const payment::PaymentProof proof = proofFrom(input);
  const base::Result<std::string> header = payment::encodePaymentProof(proof);
  require(header.ok(), "every proof encodes", header.ok() ? "" : header.error->message());
  require(isBase64Text(header.value), "the header value is padded standard base64", header.value);
  const std::optional<std::string> raw = text::base64Decode(header.value);
  require(raw.has_value(), "the header value decodes from base64", header.value);
  requireEqual(text::base64Encode(*raw), header.value, "the proof encodes back to the header");
  const base::MaybeError syntax = json::checkSyntax(*raw);
  require(!syntax, "the proof is JSON that the syntax check accepts", *raw);
  checkWireBytes(*raw);
  checkMembers(*raw, proof);
  return 0;
}
