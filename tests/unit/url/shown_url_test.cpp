#include "url/shown_url.h"

#include <gtest/gtest.h>

namespace tollcaller::url {
namespace {

TEST(ShownUrl, MasksOnlyThePassword) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8787/v1/paid/research", "http://127.0.0.1:8787/v1/paid/research"},
      {"http://user:s3cret@host:1/p?q=1#f", "http://user:***@host:1/p?q=1#f"},
      // the rest is kept as typed, not normalised
      {"HTTP://us%65r:pa%73s@HOST/a%2fb?x=%zz", "HTTP://us%65r:***@HOST/a%2fb?x=%zz"},
      // the user information ends at its last "@", the password begins after its first ":"
      {"http://u:p@ss:w@host/", "http://u:***@host/"},
      {"http://u:p:q@host", "http://u:***@host"},
      // a user without a password, and no user information at all
      {"http://user@host/", "http://user@host/"},
      {"http://host/a:b@c", "http://host/a:b@c"},
      {"http://host/?u:p@h", "http://host/?u:p@h"},
      // an empty password is still a password field
      {"http://u:@host/", "http://u:***@host/"},
      // texts that are not URLs stay verbatim; one that does not parse still hides its password
      {"", ""},
      {"http://u:p@host/\x7f", "http://u:***@host/\x7f"},
      {"http://u:p@[::1/x", "http://u:***@[::1/x"},
      {"http://u@host:bad/", "http://u@host:bad/"},
      {"not a url", "not a url"},
      {"//u:p@host/x", "//u:***@host/x"},
      // whatever stands before the URL, and a scheme without its ":"
      {" http://alice:pass@127.0.0.1:1/", " http://alice:***@127.0.0.1:1/"},
      {"\thttp://alice:pass@127.0.0.1:1/", "\thttp://alice:***@127.0.0.1:1/"},
      {"\"http://alice:pass@127.0.0.1:1/\"", "\"http://alice:***@127.0.0.1:1/\""},
      {"<http://alice:pass@127.0.0.1:1>", "<http://alice:***@127.0.0.1:1>"},
      {"http//alice:pass@127.0.0.1:1/", "http//alice:***@127.0.0.1:1/"},
      {"http:/alice:pass@host/", "http:/alice:***@host/"},
      {"http:alice:pass@host", "http:alice:***@host"},
      {"alice:pass@host:1/x", "alice:***@host:1/x"},
      // a raw "#", "?" or "/" in the password, whether the rest parses or not: all of it up to
      // the last "@" is hidden
      {"http://alice:pa#ss@127.0.0.1:1/", "http://alice:***@127.0.0.1:1/"},
      {"http://alice:pa?ss@127.0.0.1:1/", "http://alice:***@127.0.0.1:1/"},
      {"http://alice:pa/ss@127.0.0.1:1/x", "http://alice:***@127.0.0.1:1/x"},
      {"http://alice:12#34@127.0.0.1:1/", "http://alice:***@127.0.0.1:1/"},
      {"http://alice:12/3@4@127.0.0.1:1/", "http://alice:***@127.0.0.1:1/"},
  };
  for (const Case& c : cases) EXPECT_EQ(shownUrl(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tollcaller::url
