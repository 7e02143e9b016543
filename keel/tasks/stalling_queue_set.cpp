#include "keel/tasks/stalling_queue_set.h"

#include "keel/base/check.h"
#include "keel/memory/internal/tagged_word.h"
#include "keel/memory/race_test_delay.h"

namespace keel {

using lock_free_internal::kIndexMask;
using lock_free_internal::NextCounter;

int32 StallingQueueSet::PushAndWake(void* item, int32 queueIndex) {
  KEEL_CHECK_MSG(queueIndex == kHighPriorityQueue || queueIndex == kNormalPriorityQueue,
                 "no such queue in the set");
  // Read before the enqueue: a consumer that stalls after this read changes the word, and the
  // exchange below fails and sees it.
  uint64 stalled = stalled_.load(std::memory_order_seq_cst);
  RaceTestPoint();
  queues_[queueIndex].Enqueue(item);
  for (;;) {
    const uint64 bits = stalled & kIndexMask;
    const int32 claimed = bits == 0 ? -1 : __builtin_ctzll(bits);
    const uint64 remaining = claimed < 0 ? bits : bits & ~(uint64{1} << claimed);
    RaceTestPoint();
    if (stalled_.compare_exchange_weak(stalled, NextCounter(stalled) | remaining,
                                       std::memory_order_seq_cst)) {
      return claimed;
    }
  }
}

void* StallingQueueSet::PopOrStall(int32 consumerBit, bool stallIfEmpty) {
  KEEL_CHECKF(consumerBit >= 0 && consumerBit <= kMaxConsumerBit, "consumer bit %d", consumerBit);
  for (;;) {
    uint64 stalled = stalled_.load(std::memory_order_seq_cst);
    RaceTestPoint();
    void* item = queues_[kHighPriorityQueue].Dequeue();
    if (item == nullptr) item = queues_[kNormalPriorityQueue].Dequeue();
    if (item != nullptr) {
      // Move the counter so that a consumer about to stall on the old word scans again.
      while (!stalled_.compare_exchange_weak(stalled, NextCounter(stalled) | (stalled & kIndexMask),
                                             std::memory_order_seq_cst)) {
      }
      return item;
    }
    if (!stallIfEmpty) return nullptr;
    RaceTestPoint();
    const uint64 stalledWord =
        NextCounter(stalled) | (stalled & kIndexMask) | (uint64{1} << consumerBit);
    if (stalled_.compare_exchange_strong(stalled, stalledWord, std::memory_order_seq_cst)) {
      return nullptr;
    }
  }
}

}  // namespace keel
