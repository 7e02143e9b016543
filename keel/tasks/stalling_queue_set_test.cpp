#include "keel/tasks/stalling_queue_set.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

TEST(StallingQueueSetTest, ConsumersStallOnEmptyQueuesAndPushesWakeTheLowestFirst) {
  StallingQueueSet set;
  EXPECT_EQ(set.PopOrStall(3, true), nullptr);
  EXPECT_EQ(set.PopOrStall(1, true), nullptr);
  // Without stallIfEmpty nothing is set: consumer 5 is never claimed below.
  EXPECT_EQ(set.PopOrStall(5, false), nullptr);
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(set.PushAndWake(&a, StallingQueueSet::kNormalPriorityQueue), 1);
  EXPECT_EQ(set.PushAndWake(&b, StallingQueueSet::kNormalPriorityQueue), 3);
  EXPECT_EQ(set.PushAndWake(&c, StallingQueueSet::kHighPriorityQueue), -1);
  // High priority first, then the normal queue in order.
  EXPECT_EQ(set.PopOrStall(0, true), &c);
  EXPECT_EQ(set.PopOrStall(0, true), &a);
  EXPECT_EQ(set.PopOrStall(0, false), &b);
  EXPECT_EQ(set.PopOrStall(0, false), nullptr);
  EXPECT_EQ(set.PushAndWake(&a, StallingQueueSet::kNormalPriorityQueue), -1);
  EXPECT_EQ(set.PopOrStall(25, true), &a);
}

TEST(StallingQueueSetTest, OneConsumerIsClaimedAtATimeUntilItIsBack) {
  constexpr int32 kNormal = StallingQueueSet::kNormalPriorityQueue;
  StallingQueueSet set;
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(set.PopOrStall(2, true), nullptr);
  EXPECT_EQ(set.PopOrStall(4, true), nullptr);
  EXPECT_EQ(set.PopOrStall(6, true), nullptr);
  EXPECT_EQ(set.PushAndWakeOne(&a, kNormal), 2);
  // Consumer 2 is on its way back: neither a push nor a claim wakes another meanwhile.
  EXPECT_EQ(set.PushAndWakeOne(&b, kNormal), -1);
  EXPECT_EQ(set.ClaimIfQueued(), -1);
  // Consumer 6 woke for a reason of its own: its stall ends, and it was not claimed.
  EXPECT_FALSE(set.EndStall(6));
  EXPECT_TRUE(set.EndStall(2));
  EXPECT_EQ(set.PopOrStall(2, true), &a);
  // b still waits while consumer 4 sleeps: the consumer back at work claims it.
  EXPECT_EQ(set.ClaimIfQueued(), 4);
  EXPECT_TRUE(set.EndStall(4));
  // A second wake-up for the same claim is a spare one.
  EXPECT_FALSE(set.EndStall(4));
  EXPECT_EQ(set.PopOrStall(4, true), &b);
  // Nothing queued: nobody is claimed for it.
  EXPECT_EQ(set.PopOrStall(2, true), nullptr);
  EXPECT_EQ(set.ClaimIfQueued(), -1);
  EXPECT_EQ(set.PushAndWakeOne(&c, StallingQueueSet::kHighPriorityQueue), 2);
  EXPECT_TRUE(set.EndStall(2));
  EXPECT_EQ(set.PopOrStall(2, false), &c);
}

TEST(StallingQueueSetTest, BadConsumerBitsAndQueuesAreCheckedErrors) {
  ScopedCheckThrows throws;
  StallingQueueSet set;
  int item = 0;
  EXPECT_THROW(set.PopOrStall(26, true), CheckFailedError);
  EXPECT_THROW(set.PopOrStall(-1, false), CheckFailedError);
  EXPECT_THROW(set.PushAndWake(&item, 2), CheckFailedError);
  EXPECT_THROW(set.PushAndWakeOne(&item, -1), CheckFailedError);
  EXPECT_THROW(set.EndStall(26), CheckFailedError);
}

}  // namespace
}  // namespace keel
