/*
 * Runs push and pop as compare-exchange loops on one 64-bit head word. Both advance its change
 * counter, so short of a wrap an exchange based on an old head fails even when the same index is
 * back on top. The payload calls wrap the index calls and also take links from the pool or return
 * them.
 */
#include "keel/memory/lock_free_link_list.h"

#include "keel/base/check.h"
#include "keel/memory/internal/tagged_word.h"
#include "keel/memory/lock_free_link_pool.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/race_test_delay.h"

namespace keel {

using lock_free_internal::IndexOf;
using lock_free_internal::NextCounter;

uint32 LockFreeLinkList::PopIndex() {
  uint64 head = head_.load(std::memory_order_seq_cst);
  lock_free_internal::Backoff backoff;
  for (;;) {
    RaceTestPoint();
    const uint32 index = IndexOf(head);
    if (index == 0) return 0;
    LockFreeLink* link = LockFreeLinkPool::Link(index);
    // The link may be popped and reused by another thread meanwhile; then the counter has
    // moved and the exchange fails.
    const uint64 next = NextCounter(head) | link->nextIndex.load(std::memory_order_relaxed);
    RaceTestPoint();
    // A failed exchange reloads head, so the next round starts from the link that is first now.
    if (head_.compare_exchange_weak(head, next, std::memory_order_seq_cst)) {
      link->nextIndex.store(0, std::memory_order_relaxed);
      return index;
    }
    backoff.Pause();
  }
}

void* LockFreeLinkList::Pop() {
  const uint32 index = PopIndex();
  if (index == 0) return nullptr;
  // Read before FreeLink, which overwrites the payload to chain the link into the thread's cache.
  void* payload = LockFreeLinkPool::Link(index)->Payload();
  LockFreeLinkPool::FreeLink(index);
  return payload;
}

void LockFreeLinkList::Push(void* payload) {
  const uint32 index = LockFreeLinkPool::AllocateLink();
  LockFreeLinkPool::Link(index)->SetPayload(payload);
  PushIndex(index);
}

void LockFreeLinkList::PushIndex(uint32 index) {
  LockFreeLink* link = LockFreeLinkPool::Link(index);
  uint64 head = head_.load(std::memory_order_seq_cst);
  lock_free_internal::Backoff backoff;
  for (;;) {
    RaceTestPoint();
    // Stored again each round, since the first link may have changed. Pushing 9 onto a head with
    // index 5 and counter 3 gives link 9 the next index 5 and the head index 9 with counter 4.
    link->nextIndex.store(IndexOf(head), std::memory_order_relaxed);
    const uint64 next = NextCounter(head) | index;
    RaceTestPoint();
    if (head_.compare_exchange_weak(head, next, std::memory_order_seq_cst)) return;
    backoff.Pause();
  }
}

void CountedBlockFreeList::DrainAndFreePayloads() {
  KEEL_CHECK_MSG(outstanding.load(std::memory_order_seq_cst) == 0,
                 "a block free list is destroyed while blocks are still handed out");
  for (;;) {
    const uint32 index = freeBlocks.PopIndex();
    if (index == 0) return;
    void* block = LockFreeLinkPool::Link(index)->Payload();
    LockFreeLinkPool::FreeLink(index);
    if (block == nullptr) return;
    // Blocks of the persistent region are never freed one by one.
    MemoryFreeUnlessPersistent(block);
    cached.fetch_sub(1, std::memory_order_seq_cst);
  }
}

}  // namespace keel
