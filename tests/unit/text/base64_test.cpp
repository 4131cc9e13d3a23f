#include "text/base64.h"

#include <gtest/gtest.h>

namespace tollcaller::text {
namespace {

TEST(Base64, EncodesWithStandardAlphabetAndPadding) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64Encode(c.in), c.out) << c.in;
    auto back = base64Decode(c.out);
    ASSERT_TRUE(back.has_value()) << c.out;
    EXPECT_EQ(*back, c.in);
  }
}

TEST(Base64, DecodeRefusesWhatIsNotPaddedBase64) {
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v\n", "Zm=v", "Zm9-"}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tollcaller::text
