#include "base/page_backer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/byte_buffer.h"

namespace tollcaller::base {
namespace {

size_t stepsUntilIdle(PageBacker& backer, size_t filled) {
  size_t steps = 0;
  while (backer.stepAhead(filled) && steps < 1000) ++steps;
  return steps;
}

TEST(PageBacker, StaysAFixedDistanceAheadOfTheWriterAndStopsAtTheEnd) {
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.reserve(size_t{40} << 20));
  const size_t capacity = buffer.capacity();
  PageBacker backer(buffer.data(), capacity);
  const size_t ahead = PageBacker::ahead / PageBacker::step;
  const size_t first = stepsUntilIdle(backer, 0);
  if (first == 0) GTEST_SKIP() << "this system offers no way to back memory ahead";
  EXPECT_EQ(first, ahead);
  EXPECT_EQ(stepsUntilIdle(backer, 0), 0u);  // nothing new written: nothing more to do
  // The writer moved on by three steps: three more, from where the backing stood.
  EXPECT_EQ(stepsUntilIdle(backer, 3 * PageBacker::step), 3u);
  // Near the end it stops at the buffer's end.
  stepsUntilIdle(backer, capacity - 1);
  EXPECT_FALSE(backer.stepAhead(capacity));
  // Backed memory is ordinary memory of the buffer: it takes every byte.
  std::memset(buffer.data(), 'x', capacity);
  EXPECT_EQ(buffer.data()[capacity - 1], 'x');
}

}  // namespace
}  // namespace tollcaller::base
