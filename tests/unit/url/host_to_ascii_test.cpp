#include <gtest/gtest.h>

#include "url/url.h"

namespace tollcaller::url {
namespace {

TEST(HostToAscii, EncodesOnlyLabelsThatAreNotAscii) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"b\xc3\xbc"
       "cher.example",
       "xn--bcher-kva.example"},
      {"\xe4\xbe\x8b\xe3\x81\x88.\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", "xn--r8jz45g.xn--zckzah"},
      {"m\xc3\xbcnchen", "xn--mnchen-3ya"},
      {"\xc3\xbc", "xn--tda"},
      // ASCII letters of an encoded label are lower-cased; all-ASCII labels stay as written.
      {"B\xc3\xbc"
       "cher.EXAMPLE",
       "xn--bcher-kva.EXAMPLE"},
      {"EXAMPLE.com", "EXAMPLE.com"},
      // Letters beyond ASCII are case-folded before the encoding, as IDNA maps them.
      {"B\xc3\x9c"
       "CHER.test",
       "xn--bcher-kva.test"},
      {"M\xc3\x9cNCHEN", "xn--mnchen-3ya"},
      {"\xd0\x9f\xd0\xa0\xd0\x98\xd0\x9c\xd0\x95\xd0\xa0", "xn--e1afmkfd"},   // ПРИМЕР
      {"\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1", "xn--hxakic4aa"},  // Ελλάδα
      {"\xc5\xbb\xc3\xb3\xc5\x82w", "xn--w-uga1v8h"},                         // Żółw
      {"\xef\xbc\xa5\xef\xbd\x98", "ex"},                                     // fullwidth "Ex"
      {"b\xc3\xbc"
       "cher.example:8080",
       "xn--bcher-kva.example:8080"},
      {"[fe80::1%en0]:80", "[fe80::1%en0]:80"},
      {"fe80::1%\xc3\xbc", "fe80::1%\xc3\xbc"},
      {"127.0.0.1", "127.0.0.1"},
      {"", ""},
      {"a..b.", "a..b."},
  };
  for (const Case& c : cases) {
    base::Result<std::string> r = hostToAscii(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(r.value, c.out) << c.in;
  }
}

TEST(HostToAscii, RefusesInvalidUtf8) {
  base::Result<std::string> r = hostToAscii("\xff.example");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message(), R"(invalid UTF-8 in host name label "\xff")");
}

}  // namespace
}  // namespace tollcaller::url
