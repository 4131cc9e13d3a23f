/*
 * Tests of ByteBuffer: appending thousands of odd-sized chunks keeps every byte through growth and
 * through a move, bytes written through tail and then committed become contents, and a reserve
 * that cannot be met returns false and leaves the buffer empty and still usable.
 */
#include "base/byte_buffer.h"

#include <string>

#include <gtest/gtest.h>

namespace tollcaller::base {
namespace {

TEST(ByteBuffer, GrowsAcrossTheMappingThresholdWithoutLosingBytes) {
  ByteBuffer buf;
  std::string expected;
  // Odd-sized chunks so that growth happens mid-chunk, from the heap into a mapping and on.
  for (int i = 0; i < 3000; ++i) {
    // Sizes run from 997 to 1009 and letters cycle from a to z, so a chunk lost or put in the
    // wrong place changes the compared text; the 3000 chunks come to about 3 MB.
    std::string chunk(static_cast<size_t>(997 + i % 13), static_cast<char>('a' + i % 26));
    ASSERT_TRUE(buf.append(chunk.data(), chunk.size()));
    expected += chunk;
  }
  EXPECT_EQ(buf.size(), expected.size());
  EXPECT_EQ(buf.view(), expected);
  ByteBuffer moved = std::move(buf);
  EXPECT_EQ(moved.view(), expected);
  EXPECT_EQ(buf.size(), 0u);
}

TEST(ByteBuffer, TailAndCommitAppendInPlace) {
  ByteBuffer buf;
  ASSERT_TRUE(buf.reserve(10));
  char* p = buf.tail(3);
  ASSERT_NE(p, nullptr);
  p[0] = 'x', p[1] = 'y', p[2] = 'z';
  buf.commit(3);
  EXPECT_EQ(buf.view(), "xyz");
}

TEST(ByteBuffer, RefusedMemoryIsReportedNotThrown) {
  ByteBuffer buf;
  // A request of about half the address space, which reserve must refuse.
  EXPECT_FALSE(buf.reserve(~size_t{0} >> 1));
  EXPECT_EQ(buf.size(), 0u);
  EXPECT_TRUE(buf.append("ok", 2));
}

}  // namespace
}  // namespace tollcaller::base
