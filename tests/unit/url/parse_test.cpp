#include <gtest/gtest.h>

#include "url/url.h"

namespace tollcaller::url {
namespace {

// The parts that are set, in a fixed order, so one line of a table shows a whole parse.
std::string describe(const Url& u) {
  std::string out;
  auto add = [&out](const char* name, const std::string& value) {
    if (value.empty()) return;
    if (!out.empty()) out += ' ';
    out += name;
    out += '=';
    out += value;
  };
  add("scheme", u.scheme);
  add("opaque", u.opaque);
  if (u.user) {
    add("user", "<" + u.user->username + ">");
    if (u.user->passwordSet) add("password", "<" + u.user->password + ">");
  }
  add("host", u.host);
  add("path", u.path);
  add("rawPath", u.rawPath);
  add("query", u.rawQuery);
  add("fragment", u.fragment);
  add("rawFragment", u.rawFragment);
  if (u.omitHost) add("omitHost", "1");
  if (u.forceQuery) add("forceQuery", "1");
  return out;
}

TEST(Parse, TextsThatGetPastBuilding) {
  struct Case {
    std::string in, parts;
  };
  const Case cases[] = {
      // Accepted here and refused only when the request is performed.
      {"", ""},
      {"localhost:8787/x", "scheme=localhost opaque=8787/x"},
      {"ftp://h/", "scheme=ftp host=h path=/"},
      {"http:///x", "scheme=http path=/x"},
      {"http:/x", "scheme=http path=/x omitHost=1"},
      {"//host/p", "host=host path=/p"},
      {"///x", "path=///x"},
      {"a/b:c", "path=a/b:c"},
      {"*", "path=*"},
      {"mailto:a@b?s", "scheme=mailto opaque=a@b query=s"},
      // Ordinary URLs.
      {"HTTP://Example.COM:8080/a%20b?q=1#frag%21",
       "scheme=http host=Example.COM:8080 path=/a b query=q=1 fragment=frag! "
       "rawFragment=frag%21"},
      {"http://127.0.0.1:8787/v1/research", "scheme=http host=127.0.0.1:8787 path=/v1/research"},
      {"http://h:/", "scheme=http host=h: path=/"},
      {"http://h/a%2Fb", "scheme=http host=h path=/a/b rawPath=/a%2Fb"},
      {"http://h/a b", "scheme=http host=h path=/a b"},
      {"http://h/?", "scheme=http host=h path=/ forceQuery=1"},
      {"http://h/p?a?b", "scheme=http host=h path=/p query=a?b"},
      {"http://h/p??", "scheme=http host=h path=/p query=?"},
      {"http://h#", "scheme=http host=h"},
      // Hosts: IPv6 literals, zones, escapes of non-ASCII bytes, raw non-ASCII bytes.
      {"http://[::1]:8080/", "scheme=http host=[::1]:8080 path=/"},
      {"http://[fe80::1%25en0]/", "scheme=http host=[fe80::1%en0] path=/"},
      {"http://[fe80::1%25%65n%200]/", "scheme=http host=[fe80::1%en 0] path=/"},
      {"http://h%C3%BC/", "scheme=http host=h\xc3\xbc path=/"},
      {"http://b\xc3\xbc"
       "cher.example/",
       "scheme=http host=b\xc3\xbc"
       "cher.example path=/"},
      {"http://a<b>\"/", "scheme=http host=a<b>\" path=/"},
      // Userinfo: the host starts after the last "@"; the password after the first ":".
      {"http://user@h/", "scheme=http user=<user> host=h path=/"},
      {"http://user:@h/", "scheme=http user=<user> password=<> host=h path=/"},
      {"http://us%40er:p%3Aw@@h/", "scheme=http user=<us@er> password=<p:w@> host=h path=/"},
      {"http://a:b:c@h", "scheme=http user=<a> password=<b:c> host=h"},
  };
  for (const Case& c : cases) {
    base::Result<Url> r = parse(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error->message();
    EXPECT_EQ(describe(r.value), c.parts) << c.in;
  }
}

TEST(Parse, TextsThatFailAtBuilding) {
  struct Case {
    std::string in, message;
  };
  const Case cases[] = {
      {"http://h/\x01", R"(parse "http://h/\x01": invalid control character in URL)"},
      {"http://h/\tx#y", R"(parse "http://h/\tx": invalid control character in URL)"},
      {"http://h/x\x7f", R"(parse "http://h/x\x7f": invalid control character in URL)"},
      {"http://exa mple.com/",
       R"(parse "http://exa mple.com/": invalid character " " in host name)"},
      {"http://h{/", R"(parse "http://h{/": invalid character "{" in host name)"},
      {"http://h:80a/", R"(parse "http://h:80a/": invalid port ":80a" after host)"},
      {"http://a b:80a/", R"(parse "http://a b:80a/": invalid port ":80a" after host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://[::1]:8a", R"(parse "http://[::1]:8a": invalid port ":8a" after host)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"127.0.0.1:8787/x",
       R"(parse "127.0.0.1:8787/x": first path segment in URL cannot contain colon (the URL must begin with http:// or https://))"},
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
      {"http://h/%4", R"(parse "http://h/%4": invalid URL escape "%4")"},
      {"http://h/%", R"(parse "http://h/%": invalid URL escape "%")"},
      {"http://%41/", R"(parse "http://%41/": invalid URL escape "%41")"},
      {"http://[fe80::1%25%0A]/", R"(parse "http://[fe80::1%25%0A]/": invalid URL escape "%0A")"},
      {"http://us er@h/", R"(parse "http://us er@h/": invalid userinfo)"},
      {"http://us er@h x/", R"(parse "http://us er@h x/": invalid character " " in host name)"},
      {"http://u%zz@h/", R"(parse "http://u%zz@h/": invalid URL escape "%zz")"},
      // A password is never quoted back, even from a text that does not parse.
      {"http://u:s3cret@[::1/", R"(parse "http://u:***@[::1/": missing ']' in host)"},
      {"http://u:s3cret@h:x/", R"(parse "http://u:***@h:x/": invalid port ":x" after host)"},
      // ...whatever stands around the URL, and with a raw "#", "?" or "/" in the password, whose
      // rest the parser then takes for a port: the piece quoted in the reason is masked too.
      {"http://alice:pa#ss@127.0.0.1:1/",
       R"(parse "http://alice:***@127.0.0.1:1/": invalid port ":***" after host)"},
      {"http://alice:pa?ss@127.0.0.1:1/",
       R"(parse "http://alice:***@127.0.0.1:1/": invalid port ":***" after host)"},
      {"http://alice:pa/ss@127.0.0.1:1/",
       R"(parse "http://alice:***@127.0.0.1:1/": invalid port ":***" after host)"},
      {"http://u:p%zz@h/", R"(parse "http://u:***@h/": invalid URL escape "***")"},
      {" http://alice:pass@h/",
       R"(parse " http://alice:***@h/": first path segment in URL cannot contain colon (the URL must begin with http:// or https://))"},
      {"\"http://alice:pass@h/\"",
       R"(parse "\"http://alice:***@h/\"": first path segment in URL cannot contain colon (the URL must begin with http:// or https://))"},
      {"<http://alice:pass@h/>",
       R"(parse "<http://alice:***@h/>": first path segment in URL cannot contain colon (the URL must begin with http:// or https://))"},
      {"\thttp://alice:pass@h/#f",
       R"(parse "\thttp://alice:***@h/": invalid control character in URL)"},
      // An error in the fragment quotes the whole text.
      {"http://h/#a%zz", R"(parse "http://h/#a%zz": invalid URL escape "%zz")"},
      {"http://h/#x\x7f", R"(parse "http://h/#x\x7f": invalid control character in URL)"},
  };
  for (const Case& c : cases) {
    base::Result<Url> r = parse(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error->message(), c.message);
  }
}

TEST(Parse, HostnameAndPortSplitOutsideBrackets) {
  struct Case {
    std::string in, hostname, port;
  };
  const Case cases[] = {
      {"http://h:8080/", "h", "8080"}, {"http://h/", "h", ""},
      {"http://h:/", "h", ""},         {"http://[::1]:80/", "::1", "80"},
      {"http://[::1]/", "::1", ""},    {"http://[fe80::1%25en0]:9/", "fe80::1%en0", "9"},
      {"http://u:p@h:1/", "h", "1"},   {"localhost:8787/x", "", ""},
  };
  for (const Case& c : cases) {
    base::Result<Url> r = parse(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(r.value.hostname(), c.hostname) << c.in;
    EXPECT_EQ(r.value.port(), c.port) << c.in;
  }
}

}  // namespace
}  // namespace tollcaller::url
