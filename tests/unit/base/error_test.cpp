/*
 * Tests that Error::wrap sets a prefix, and optionally a suffix, around the inner message, and
 * that each wrap adds one level to cause() down to a null past the innermost error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace tollcaller::base {
namespace {

TEST(Error, WrapKeepsTheInnerErrorReachableAndItsTextInPlace) {
  Error inner("connection refused");
  Error mid = Error::wrap("performing request: ", inner);
  Error outer = Error::wrap("decoding: ", mid, " (body: x)");
  EXPECT_EQ(outer.message(), "decoding: performing request: connection refused (body: x)");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "performing request: connection refused");
  ASSERT_NE(outer.cause()->cause(), nullptr);
  EXPECT_EQ(outer.cause()->cause()->message(), "connection refused");
  EXPECT_EQ(outer.cause()->cause()->cause(), nullptr);
}

}  // namespace
}  // namespace tollcaller::base
