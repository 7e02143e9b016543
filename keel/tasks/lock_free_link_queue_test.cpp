/*
 * Checks from a single thread that payloads leave in arrival order and that draining the queue
 * brings back null.
 */
#include "keel/tasks/lock_free_link_queue.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

TEST(LockFreeLinkQueueTest, DequeuesInEnqueueOrderAndEmptyGivesNull) {
  LockFreeLinkQueue queue;
  EXPECT_EQ(queue.Dequeue(), nullptr);
  int values[5];
  for (int& value : values) queue.Enqueue(&value);
  EXPECT_EQ(queue.Dequeue(), &values[0]);
  EXPECT_EQ(queue.Dequeue(), &values[1]);
  // Enqueued halfway through the draining, so it must come out after values 2 to 4.
  queue.Enqueue(&values[0]);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(queue.Dequeue(), &values[i]);
  EXPECT_EQ(queue.Dequeue(), &values[0]);
  EXPECT_EQ(queue.Dequeue(), nullptr);
  queue.Enqueue(&values[1]);  // left queued: the destructor gives its link back
}

}  // namespace
}  // namespace keel
