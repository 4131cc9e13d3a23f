#include "payment/requirements.h"

#include <gtest/gtest.h>

#include <string>

#include "repeat.h"

namespace tollcaller::payment {
namespace {

// The fields in order, joined with '|', for compact comparisons.
std::string fieldsOf(const PaymentRequirements& r) {
  return r.Scheme + "|" + r.Amount + "|" + r.Asset + "|" + r.Network + "|" + r.PayTo + "|" +
         r.ProductID + "|" + r.Resource + "|" + r.Nonce;
}

std::string parsed(const std::string& body) {
  base::Result<PaymentRequirements> r = parsePaymentRequirements(body);
  if (!r.ok()) return "error: " + r.error->message();
  return fieldsOf(r.value);
}

using tollcaller::testing::repeat;

const std::string full =
    R"({"error":"payment required","accepts":[{"scheme":"exact","amount":"1000","asset":"USDC",)"
    R"("network":"arc","payTo":"0xpay","productId":"report-7","resource":"/v1/research",)"
    R"("nonce":"n-1"}],"reason":"no proof"})";

TEST(PaymentRequirements, FirstElementOfAccepts) {
  EXPECT_EQ(parsed(full), "exact|1000|USDC|arc|0xpay|report-7|/v1/research|n-1");
  EXPECT_EQ(parsed(full + "\n"), "exact|1000|USDC|arc|0xpay|report-7|/v1/research|n-1");
}

TEST(PaymentRequirements, ReadingRules) {
  struct Case {
    std::string body, result;
  };
  const Case cases[] = {
      // Only the first element is returned, but all are read.
      {R"({"accepts":[{"scheme":"s1"},{"scheme":"s2"}]})", "s1|||||||"},
      {R"({"accepts":[null,{"scheme":"s2"}]})", "|||||||"},
      // Keys under case folding; unknown keys at any level are skipped with their value.
      {R"({"ACCEPTS":[{"Scheme":"s","AMOUNT":"1","payto":"p","PRODUCTID":"x","NONCE":"n"}]})",
       "s|1|||p|x||n"},
      {"{\"accepts\":[{\"a\xc5\xbf\x73\x65t\":\"A\",\"networ\xe2\x84\xaa\":\"N\"}]}", "||A|N||||"},
      {R"({"extra":{"deep":[1,{"x":null}]},"accepts":[{"maxAmount":"9","amount":"1",)"
       R"("more":[true,{}]}],"z":1.5})",
       "|1||||||"},
      // An exact key wins over a folded one whichever comes first; the last string wins.
      {R"({"accepts":[{"amount":"1","Amount":"2"}]})", "|2||||||"},
      {R"({"accepts":[{"amount":"1","amount":null}]})", "|1||||||"},
      {R"({"accepts":[{"amount":null,"amount":"2"}]})", "|2||||||"},
      // A repeated accepts is read over the elements already there.
      {R"({"accepts":[{"scheme":"s1","amount":"a1"}],"accepts":[{"scheme":"s2"}]})", "s2|a1||||||"},
      {R"({"accepts":[{"scheme":"s1"}],"accepts":[null]})", "s1|||||||"},
      {R"({"accepts":[{"scheme":"s1"}],"accepts":[],"accepts":[{"amount":"2"}]})", "|2||||||"},
      {R"({"accepts":[{"scheme":"s1"}],"accepts":null,"accepts":[{"amount":"2"}]})", "|2||||||"},
      {R"({"accepts":[{"scheme":"s1"},{"scheme":"s2"}],"accepts":[{"amount":"2"}]})", "s1|2||||||"},
      // Strings are decoded.
      {R"({"accepts":[{"asset":"\u00e9","nonce":"\ud800","scheme":"a\/b\"c"}]})",
       "a/b\"c||\xc3\xa9|||||\xef\xbf\xbd"},
      {"{\"accepts\":[{\"asset\":\"\xff\"}]}", "||\xef\xbf\xbd|||||"},
      // Keys are compared after their escapes are resolved.
      {R"({"acc\u0065pts":[{"p\u0061yTo":"x"}]})", "||||x|||"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.body), c.result) << c.body;
}

TEST(PaymentRequirements, NoRequirement) {
  for (std::string body : {"null", " null ", "{}", R"({"error":"x"})", R"({"accepts":null})",
                           R"({"accepts":[]})", R"({"accepts":[{"scheme":"s"}],"accepts":[]})",
                           R"({"accepts":[{"scheme":"s"}],"accepts":null})"}) {
    EXPECT_EQ(parsed(body),
              "error: 402 response contained no accepts[] requirements (body: " + body + ")");
    base::Result<PaymentRequirements> r = parsePaymentRequirements(body);
    EXPECT_EQ(r.error->cause(), nullptr);
  }
}

// Both kinds of reader error, syntax and type, quote the whole body and leave the record empty.
TEST(PaymentRequirements, DecodingErrorsQuoteTheWholeBody) {
  struct Case {
    std::string body, message;
  };
  const Case cases[] = {
      {R"("text")", "cannot decode JSON string into paymentRequiredBody (expected object)"},
      {"[]", "cannot decode JSON array into paymentRequiredBody (expected object)"},
      {"7", "cannot decode JSON number into paymentRequiredBody (expected object)"},
      {"true", "cannot decode JSON boolean into paymentRequiredBody (expected object)"},
      {R"({"accepts":{}})",
       "cannot decode JSON object into paymentRequiredBody.accepts (expected array)"},
      {R"({"accepts":"x"})",
       "cannot decode JSON string into paymentRequiredBody.accepts (expected array)"},
      {R"({"accepts":false})",
       "cannot decode JSON boolean into paymentRequiredBody.accepts (expected array)"},
      {R"({"accepts":[1]})",
       "cannot decode JSON number into paymentRequiredBody.accepts (expected object)"},
      {R"({"accepts":[{"scheme":"s"},[]]})",
       "cannot decode JSON array into paymentRequiredBody.accepts (expected object)"},
      {R"({"accepts":[{"amount":1000}]})",
       "cannot decode JSON number into paymentRequiredBody.accepts.amount (expected string)"},
      {R"({"accepts":[{"scheme":"s"},{"PAYTO":{"a":1}}]})",
       "cannot decode JSON object into paymentRequiredBody.accepts.payTo (expected string)"},
      {R"({"error":{"code":402},"accepts":[{"scheme":"s"}]})",
       "cannot decode JSON object into paymentRequiredBody.error (expected string)"},
      {R"({"accepts":[{"scheme":"s"}],"reason":["a"]})",
       "cannot decode JSON array into paymentRequiredBody.reason (expected string)"},
      // The first mismatch in document order is the one reported.
      {R"({"accepts":[{"nonce":true,"amount":1}],"error":2})",
       "cannot decode JSON boolean into paymentRequiredBody.accepts.nonce (expected string)"},
      {R"({"reason":null,"accepts":[{"productId":[],"asset":"x"}],"accepts":5})",
       "cannot decode JSON array into paymentRequiredBody.accepts.productId (expected "
       "string)"},
      // Syntax is examined over the whole body first; its messages are the printer's.
      {"", "unexpected end of JSON input"},
      {"<html>\n<body>Bad Gateway</body>\n</html>\n",
       "invalid character '<' looking for beginning of value"},
      {full + "x", "invalid character 'x' after top-level value"},
      {"\xef\xbb\xbf" + full, "invalid character '\xc3\xaf' looking for beginning of value"},
      // Syntax is judged over the whole body before any type, so a later syntax error wins.
      {R"({"accepts":5,"x":tru})", "invalid character '}' in literal true (expecting 'e')"},
      {std::string(R"({"accepts":[{"scheme":"a"}]})") + std::string("\0\xff", 2),
       "invalid character '\\x00' after top-level value"},
  };
  for (const Case& c : cases) {
    base::Result<PaymentRequirements> r = parsePaymentRequirements(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error->message(), "decoding 402 body: " + c.message + " (body: " + c.body + ")");
    ASSERT_NE(r.error->cause(), nullptr);
    EXPECT_EQ(r.error->cause()->message(), c.message);
    EXPECT_EQ(fieldsOf(r.value), "|||||||") << c.body;
  }
}

TEST(PaymentRequirements, IgnoredValueAtTheNestingLimit) {
  const std::string head = R"({"accepts":[{"scheme":"s"}],"ignored":)";
  EXPECT_EQ(parsed(head + repeat("[", 9999) + repeat("]", 9999) + "}"), "s|||||||");
  EXPECT_EQ(parsed(head + repeat("{\"k\":", 9998) + "{}" + repeat("}", 9998) + "}"), "s|||||||");
  const std::string tooDeep = head + repeat("[", 10000) + repeat("]", 10000) + "}";
  EXPECT_EQ(parsed(tooDeep),
            "error: decoding 402 body: invalid character '[' exceeded max "
            "depth (body: " +
                tooDeep + ")");
}

}  // namespace
}  // namespace tollcaller::payment
