#include "http/redirect_policy.h"

#include <gtest/gtest.h>

namespace tollcaller::http {
namespace {

url::Url mustParse(const std::string& text) {
  base::Result<url::Url> r = url::parse(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.value;
}

TEST(RedirectPolicy, FollowedStatuses) {
  for (long status : {301L, 302L, 303L, 307L, 308L}) {
    EXPECT_TRUE(isFollowedRedirect(status, "/next")) << status;
    EXPECT_FALSE(isFollowedRedirect(status, "")) << status;
  }
  for (long status : {200L, 300L, 304L, 305L, 306L, 309L, 402L}) {
    EXPECT_FALSE(isFollowedRedirect(status, "/next")) << status;
  }
}

TEST(RedirectPolicy, AuthorizationStaysWithinTheFirstHostAndItsSubdomains) {
  struct Case {
    std::string first, next;
    bool keeps;
  };
  const Case cases[] = {
      {"http://example.com/a", "http://example.com/b", true},
      {"http://example.com:8080/", "https://example.com:9443/", true},
      {"http://example.com/", "http://api.example.com/", true},
      {"http://example.com/", "http://a.b.example.com:81/", true},
      {"http://Example.COM/", "http://API.example.com/", true},
      {"http://example.com/", "http://other.org/", false},
      {"http://example.com/", "http://badexample.com/", false},
      {"http://api.example.com/", "http://example.com/", false},
      {"http://127.0.0.1:8787/", "http://127.0.0.1:9999/", true},
      {"http://127.0.0.1/", "http://localhost/", false},
      {"http://[::1]:1/", "http://[::1]:2/", true},
      {"http://example.com/", "http://[::1%25.example.com]/", false},
      {"http://b\xc3\xbc"
       "cher.example/",
       "http://www.xn--bcher-kva.example/", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keepsAuthorization(mustParse(c.first), mustParse(c.next)), c.keeps)
        << c.first << " -> " << c.next;
  }
}

TEST(RedirectPolicy, RefererHidesUserAndFragmentAndIsWithheldOnDowngrade) {
  struct Case {
    std::string previous, next, referer;
  };
  const Case cases[] = {
      {"http://h/a?q=1", "http://other/", "http://h/a?q=1"},
      {"http://u:secret@h:8080/a#frag", "http://h/b", "http://h:8080/a"},
      {"http://u@h/", "https://h/", "http://h/"},
      {"https://h/a", "https://other/", "https://h/a"},
      {"https://h/a", "http://h/a", ""},
      {"http://h", "http://h/x", "http://h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refererFor(mustParse(c.previous), mustParse(c.next)), c.referer) << c.previous;
  }
}

}  // namespace
}  // namespace tollcaller::http
