/*
 * Checks encodePaymentProof, which writes the five proof fields as a compact JSON object in the
 * order txHash, from, amount, network, nonce and returns it base64-encoded for a header. rawOf
 * decodes a header back to those JSON bytes so tests can compare the JSON itself.
 */
#include "payment/proof.h"

#include <gtest/gtest.h>

#include <string>

#include "text/base64.h"

namespace tollcaller::payment {
namespace {

// The JSON bytes behind a header value.
std::string rawOf(const PaymentProof& proof) {
  base::Result<std::string> header = encodePaymentProof(proof);
  EXPECT_TRUE(header.ok());
  std::optional<std::string> raw = text::base64Decode(header.value);
  EXPECT_TRUE(raw.has_value()) << header.value;
  return raw.value_or("");
}

TEST(PaymentProof, WorkedExample) {
  const PaymentProof proof{"0xabc", "0xdef", "1000", "arc", "n-1"};
  base::Result<std::string> header = encodePaymentProof(proof);
  ASSERT_TRUE(header.ok());
  const std::string raw =
      R"({"txHash":"0xabc","from":"0xdef","amount":"1000","network":"arc","nonce":"n-1"})";
  // 79 bytes make 26 full base64 groups plus one partial group, 27 groups of four characters,
  // hence the 108 checked below. The single leftover byte means two '=' of padding.
  ASSERT_EQ(raw.size(), 79u);
  EXPECT_EQ(header.value,
            "eyJ0eEhhc2giOiIweGFiYyIsImZyb20iOiIweGRlZiIsImFtb3VudCI6IjEwMDAiLCJuZXR3b3JrIjoiYXJj"
            "Iiwibm9uY2UiOiJuLTEifQ==");
  EXPECT_EQ(header.value.size(), 108u);
  EXPECT_EQ(rawOf(proof), raw);
}

TEST(PaymentProof, EmptyFieldsAreStillWritten) {
  base::Result<std::string> header = encodePaymentProof(PaymentProof{});
  ASSERT_TRUE(header.ok());
  // The empty object is 59 bytes: 19 full groups plus two leftover bytes give 20 groups, 80
  // characters, ending in a single '='.
  EXPECT_EQ(header.value.size(), 80u);
  EXPECT_EQ(header.value.substr(76), "In0=");
  EXPECT_EQ(rawOf(PaymentProof{}),
            R"({"txHash":"","from":"","amount":"","network":"","nonce":""})");
  EXPECT_EQ(rawOf({"0x1", "", "5", "arc", "n"}),
            R"({"txHash":"0x1","from":"","amount":"5","network":"arc","nonce":"n"})");
}

TEST(PaymentProof, ValuesAreEscapedOnTheWire) {
  const PaymentProof proof{"a<b&c>d", "q\"b\\", "\t\n\x1f", "/'\x7f \xc3\xa9 \xe2\x80\xa8",
                           "\xff|\xc3("};
  EXPECT_EQ(rawOf(proof),
            "{\"txHash\":\"a\\u003cb\\u0026c\\u003ed\",\"from\":\"q\\\"b\\\\\","
            "\"amount\":\"\\t\\n\\u001f\",\"network\":\"/'\x7f \xc3\xa9 \\u2028\","
            "\"nonce\":\"\\ufffd|\\ufffd(\"}");
}

TEST(PaymentProof, NoPaddingWhenTheLengthDividesByThree) {
  // 59 bytes when empty; four more characters make 63, a multiple of three.
  base::Result<std::string> header = encodePaymentProof({"abcd", "", "", "", ""});
  ASSERT_TRUE(header.ok());
  // 63 bytes fill exactly 21 groups, so 84 characters with no '=' at all.
  EXPECT_EQ(header.value.size(), 84u);
  EXPECT_EQ(header.value.find('='), std::string::npos);
}

}  // namespace
}  // namespace tollcaller::payment
