#include "keel/tasks/stalling_queue_set.h"

#include "keel/base/check.h"
#include "keel/memory/race_test_delay.h"

namespace keel {
namespace {

constexpr uint64 kStalledMask = 0x3ffffff;
constexpr int32 kOnTheWayShift = 32;
constexpr uint64 kOnTheWayMask = kStalledMask << kOnTheWayShift;

uint64 StalledBit(int32 consumerBit) { return uint64{1} << consumerBit; }
uint64 OnTheWayBit(int32 consumerBit) { return uint64{1} << (consumerBit + kOnTheWayShift); }

}  // namespace

int32 StallingQueueSet::Claim(uint64 word, bool oneAtATime) {
  for (;;) {
    const uint64 stalled = word & kStalledMask;
    if (stalled == 0 || (oneAtATime && (word & kOnTheWayMask) != 0)) return -1;
    const int32 claimed = __builtin_ctzll(stalled);
    RaceTestPoint();
    if (stalled_.compare_exchange_weak(word, (word & ~StalledBit(claimed)) | OnTheWayBit(claimed),
                                       std::memory_order_seq_cst)) {
      return claimed;
    }
  }
}

int32 StallingQueueSet::PushAndWake(void* item, int32 queueIndex) {
  return PushAndClaim(item, queueIndex, false);
}

int32 StallingQueueSet::PushAndWakeOne(void* item, int32 queueIndex) {
  return PushAndClaim(item, queueIndex, true);
}

int32 StallingQueueSet::PushAndClaim(void* item, int32 queueIndex, bool oneAtATime) {
  KEEL_CHECK_MSG(queueIndex == kHighPriorityQueue || queueIndex == kNormalPriorityQueue,
                 "no such queue in the set");
  queues_[queueIndex].Enqueue(item);
  // Read after the enqueue: a consumer whose bit is not seen yet looks at the queues after
  // setting it and finds the item.
  const uint64 word = stalled_.load(std::memory_order_seq_cst);
  RaceTestPoint();
  return Claim(word, oneAtATime);
}

void* StallingQueueSet::Pop() {
  void* item = queues_[kHighPriorityQueue].Dequeue();
  return item != nullptr ? item : queues_[kNormalPriorityQueue].Dequeue();
}

void* StallingQueueSet::PopOrStall(int32 consumerBit, bool stallIfEmpty) {
  KEEL_CHECKF(consumerBit >= 0 && consumerBit <= kMaxConsumerBit, "consumer bit %d", consumerBit);
  void* item = Pop();
  if (item != nullptr || !stallIfEmpty) return item;
  // A consumer that stalls is awake: it is no longer on its way back from an earlier claim.
  uint64 word = stalled_.load(std::memory_order_seq_cst);
  RaceTestPoint();
  while (!stalled_.compare_exchange_weak(
      word, (word | StalledBit(consumerBit)) & ~OnTheWayBit(consumerBit),
      std::memory_order_seq_cst)) {
    RaceTestPoint();
  }
  // The bit is set (a sequentially consistent exchange) before this last look, whose test for
  // an empty queue is a sequentially consistent load of the link a push extends, and a push
  // reads the word the same way after linking: in the one order of those operations either the
  // push reads the bit or the look finds the item.
  RaceTestPoint();
  item = Pop();
  if (item == nullptr) return nullptr;
  // An item came after all: the stall is taken back. A producer that claimed the consumer
  // meanwhile wakes it all the same, which costs it one spare look at the queues.
  EndStall(consumerBit);
  return item;
}

bool StallingQueueSet::EndStall(int32 consumerBit) {
  KEEL_CHECKF(consumerBit >= 0 && consumerBit <= kMaxConsumerBit, "consumer bit %d", consumerBit);
  RaceTestPoint();
  const uint64 word = stalled_.fetch_and(~(StalledBit(consumerBit) | OnTheWayBit(consumerBit)),
                                         std::memory_order_seq_cst);
  return (word & OnTheWayBit(consumerBit)) != 0;
}

int32 StallingQueueSet::ClaimIfQueued() {
  const uint64 word = stalled_.load(std::memory_order_seq_cst);
  RaceTestPoint();
  if ((word & kStalledMask) == 0 || (word & kOnTheWayMask) != 0) return -1;
  if (queues_[kHighPriorityQueue].IsEmpty() && queues_[kNormalPriorityQueue].IsEmpty()) return -1;
  return Claim(word, true);
}

}  // namespace keel
