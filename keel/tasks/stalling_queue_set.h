// StallingQueueSet: a high- and a normal-priority queue with a word of stalled consumers, so
// that a consumer that finds both empty can sleep and a producer knows whom to wake.
#pragma once

#include <atomic>

#include "keel/base/types.h"
#include "keel/tasks/lock_free_link_queue.h"

namespace keel {

class StallingQueueSet {
 public:
  static constexpr int32 kHighPriorityQueue = 0;
  static constexpr int32 kNormalPriorityQueue = 1;
  // Consumers are bits 0 to 25 of the stall word.
  static constexpr int32 kMaxConsumerBit = 25;

  StallingQueueSet() = default;
  StallingQueueSet(const StallingQueueSet&) = delete;
  StallingQueueSet& operator=(const StallingQueueSet&) = delete;

  // Enqueues the item and claims the lowest-numbered stalled consumer: returns its bit, which
  // the caller must wake, or -1 when none was stalled.
  int32 PushAndWake(void* item, int32 queueIndex);
  // The same, except that while a consumer claimed earlier is still on its way back (woken,
  // and not yet back from its sleep through EndStall) nobody is claimed: that consumer will
  // find the item, and wakes the next one itself (ClaimIfQueued) when more are waiting. A
  // burst of small items thus costs one wake-up instead of one each.
  int32 PushAndWakeOne(void* item, int32 queueIndex);
  // The next item, high priority first, or null. With stallIfEmpty a null result means the
  // consumer's bit is now set and it should sleep until a producer wakes it.
  void* PopOrStall(int32 consumerBit, bool stallIfEmpty);
  // A consumer back from its sleep, whatever woke it: its stall ends, and so does its way
  // back when it was claimed. True when a producer had claimed it.
  bool EndStall(int32 consumerBit);
  // When items are queued, some consumer is stalled and none is on its way back, claims the
  // lowest stalled consumer as PushAndWakeOne does: its bit, which the caller must wake, or -1.
  int32 ClaimIfQueued();

 private:
  // Takes the lowest stalled consumer out of word and marks it on its way back; -1 when none
  // is stalled, or (with oneAtATime) when one is on its way back already.
  int32 Claim(uint64 word, bool oneAtATime);
  int32 PushAndClaim(void* item, int32 queueIndex, bool oneAtATime);
  void* Pop();

  LockFreeLinkQueue queues_[2];
  // Bits 0-25 one per stalled consumer; bits 32-57 one per consumer claimed and woken that has
  // not yet ended its stall. A consumer sets its bit and then looks at the queues once more,
  // and a producer reads the word after its push, so either the producer sees the bit or the
  // consumer sees the item: pushes and pops change the word only to claim and to stall.
  alignas(64) std::atomic<uint64> stalled_{0};
  [[maybe_unused]] char padding_[64 - sizeof(std::atomic<uint64>)] = {};
};

}  // namespace keel
