#include <gtest/gtest.h>

#include "url/url.h"

namespace tollcaller::url {
namespace {

TEST(UrlText, StringRedactedAndRequestUri) {
  struct Case {
    std::string in, string, redacted, requestUri;
  };
  const Case cases[] = {
      {"http://h", "http://h", "http://h", "/"},
      {"HTTP://H:8080/a%20b?x=1#f", "http://H:8080/a%20b?x=1#f", "http://H:8080/a%20b?x=1#f",
       "/a%20b?x=1"},
      {"http://h/a b", "http://h/a%20b", "http://h/a%20b", "/a%20b"},
      {"http://h/a%2fb", "http://h/a%2fb", "http://h/a%2fb", "/a%2fb"},
      {"http://h/a%41", "http://h/a%41", "http://h/a%41", "/a%41"},  // escaping more is kept
      {"http://h/!'()*[]", "http://h/!'()*[]", "http://h/!'()*[]", "/!'()*[]"},
      {"http://h?", "http://h?", "http://h?", "/?"},
      {"http:/x", "http:/x", "http:/x", "/x"},
      {"http:///x", "http:///x", "http:///x", "/x"},
      {"http:", "http:", "http:", "/"},
      {"mailto:a@b?s#f", "mailto:a@b?s#f", "mailto:a@b?s#f", "a@b?s"},
      {"*", "*", "*", "*"},
      {"", "", "", "/"},
      {"http://[fe80::1%25en0]:8/", "http://[fe80::1%25en0]:8/", "http://[fe80::1%25en0]:8/", "/"},
      {"http://h%C3%BC/", "http://h%C3%BC/", "http://h%C3%BC/", "/"},
      {"http://h/#a%20b", "http://h/#a%20b", "http://h/#a%20b", "/"},
      {"http://h/#frag%21!", "http://h/#frag%21!", "http://h/#frag%21!", "/"},
      {"http://user@h/", "http://user@h/", "http://user@h/", "/"},
      {"http://user:@h/", "http://user:@h/", "http://user:***@h/", "/"},
      {"http://u:secret@h:1/p", "http://u:secret@h:1/p", "http://u:***@h:1/p", "/p"},
      {"http://us%40er:p%3Aw@@h/", "http://us%40er:p%3Aw%40@h/", "http://us%40er:***@h/", "/"},
      // A path that starts with "//" where no authority is written keeps its second slash
      // escaped, so the text does not read back with a host.
      {"http:/%2Fevil.example\xff/p", "http:/%2Fevil.example%FF/p", "http:/%2Fevil.example%FF/p",
       "//evil.example%FF/p"},
      {"/%2Fh\xff/p", "/%2Fh%FF/p", "/%2Fh%FF/p", "//h%FF/p"},
  };
  for (const Case& c : cases) {
    base::Result<Url> r = parse(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(r.value.string(), c.string) << c.in;
    EXPECT_EQ(r.value.redacted(), c.redacted) << c.in;
    EXPECT_EQ(r.value.requestUri(), c.requestUri) << c.in;
    // What string() writes reads back as the same text.
    base::Result<Url> again = parse(c.string);
    ASSERT_TRUE(again.ok()) << c.string;
    EXPECT_EQ(again.value.string(), c.string);
  }
}

TEST(UrlText, PartsSetByHand) {
  Url relative;
  relative.path = "a:b/c";
  EXPECT_EQ(relative.string(), "./a:b/c");  // would read back as scheme "a" otherwise

  Url rootless;
  rootless.scheme = "http";
  rootless.host = "h";
  rootless.path = "x y";
  EXPECT_EQ(rootless.string(), "http://h/x%20y");

  Url stale = parse("http://h/a%2Fb").value;
  stale.path = "/c";  // the raw form no longer decodes to the path and is not used
  EXPECT_EQ(stale.escapedPath(), "/c");

  Url doubleSlashOpaque;
  doubleSlashOpaque.scheme = "http";
  doubleSlashOpaque.opaque = "//h/p";
  doubleSlashOpaque.rawQuery = "q";
  EXPECT_EQ(doubleSlashOpaque.requestUri(), "http://h/p?q");

  Url doubleSlashPath;
  doubleSlashPath.path = "//h/p";  // written as is, it would read back as host "h"
  EXPECT_EQ(doubleSlashPath.string(), "/%2Fh/p");
  doubleSlashPath.path = "///p";  // without a scheme, three slashes read back as a path
  EXPECT_EQ(doubleSlashPath.string(), "///p");

  Url host;
  host.scheme = "http";
  host.host = "a b/c";
  EXPECT_EQ(host.string(), "http://a%20b%2Fc");
}

}  // namespace
}  // namespace tollcaller::url
