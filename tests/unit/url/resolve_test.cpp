#include <gtest/gtest.h>

#include "url/url.h"

namespace tollcaller::url {
namespace {

TEST(Resolve, ReferenceResolutionExamples) {
  const Url base = parse("http://a/b/c/d;p?q").value;
  struct Case {
    std::string ref, out;
  };
  const Case cases[] = {
      // Normal examples.
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal ones: too many "..", dots inside names, dots in an absolute reference.
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"http://x/a/./b/../c", "http://x/a/c"},
      {"https://u:p@x:8443", "https://u:p@x:8443"},
      {"//u@g/x/../y", "http://u@g/y"},
      {"/a%2Fb/c/../d", "http://a/a%2Fb/d"},  // an escaped "/" is no separator
  };
  for (const Case& c : cases) {
    base::Result<Url> r = resolve(base, c.ref);
    ASSERT_TRUE(r.ok()) << c.ref;
    EXPECT_EQ(r.value.string(), c.out) << c.ref;
  }
}

TEST(Resolve, KeepsBaseFragmentOnlyForAnEmptyReference) {
  const Url base = parse("https://u:p@h:1/a/b?q#f").value;
  EXPECT_EQ(resolve(base, "").value.string(), "https://u:p@h:1/a/b?q#f");
  EXPECT_EQ(resolve(base, "#g").value.string(), "https://u:p@h:1/a/b?q#g");
  EXPECT_EQ(resolve(base, "c").value.string(), "https://u:p@h:1/a/c");
}

TEST(Resolve, OpaqueBaseKeepsItselfForAnEmptyPath) {
  const Url base = parse("mailto:a@b?x").value;
  EXPECT_EQ(resolve(base, "#top").value.string(), "mailto:a@b?x#top");
}

TEST(Resolve, ReferenceErrorIsPassedOnAsIs) {
  const Url base = parse("http://a/b").value;
  base::Result<Url> r = resolve(base, "http://h:x/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message(), R"(parse "http://h:x/": invalid port ":x" after host)");
}

}  // namespace
}  // namespace tollcaller::url
