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

TEST(StallingQueueSetTest, BadConsumerBitsAndQueuesAreCheckedErrors) {
  ScopedCheckThrows throws;
  StallingQueueSet set;
  int item = 0;
  EXPECT_THROW(set.PopOrStall(26, true), CheckFailedError);
  EXPECT_THROW(set.PopOrStall(-1, false), CheckFailedError);
  EXPECT_THROW(set.PushAndWake(&item, 2), CheckFailedError);
}

}  // namespace
}  // namespace keel
