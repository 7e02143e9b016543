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
  // The next item, high priority first, or null. With stallIfEmpty a null result means the
  // consumer's bit is now set and it should sleep until a producer wakes it.
  void* PopOrStall(int32 consumerBit, bool stallIfEmpty);

 private:
  LockFreeLinkQueue queues_[2];
  // Bits 0-25 one per stalled consumer, bits 26-63 a counter that every change moves, so a
  // consumer whose scan raced with a push fails to stall and scans again.
  alignas(64) std::atomic<uint64> stalled_{0};
  [[maybe_unused]] char padding_[64 - sizeof(std::atomic<uint64>)] = {};
};

}  // namespace keel
