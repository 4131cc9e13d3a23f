/*
 * Checks admitSend, which decides whether a request may be sent and counts each admitted send in
 * count.sent: a fresh count admits the first send, and one repeat is admitted only after a named
 * refusal and before any answer has begun.
 */
#include "http/attempt_count.h"

#include <gtest/gtest.h>

namespace tollcaller::http {
namespace {

TEST(AttemptCount, TheFirstSendAlwaysGoes) {
  AttemptCount count;
  EXPECT_TRUE(admitSend(count, Refusal::None, false));
  EXPECT_EQ(count.sent, 1);
}

TEST(AttemptCount, OneResendAndOnlyAfterARefusalBeforeAnyAnswer) {
  for (Refusal why : {Refusal::Goaway, Refusal::RefusedStream, Refusal::Http11Required}) {
    AttemptCount count;
    ASSERT_TRUE(admitSend(count, Refusal::None, false));
    EXPECT_FALSE(admitSend(count, why, true)) << "an answer had begun";
    EXPECT_TRUE(admitSend(count, why, false));
    EXPECT_FALSE(admitSend(count, why, false)) << "a third send";
    EXPECT_EQ(count.sent, maxSends);
  }
  AttemptCount count;
  ASSERT_TRUE(admitSend(count, Refusal::None, false));
  EXPECT_FALSE(admitSend(count, Refusal::None, false)) << "no refusal: it may have been processed";
  EXPECT_EQ(count.sent, 1);
}

}  // namespace
}  // namespace tollcaller::http
