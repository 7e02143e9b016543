/*
 * Keeps the list's state in one 64-bit head word, so a compare-and-swap changes the first link,
 * the closed flag and the change counter together. Pushes and the emptying pop retry against the
 * head they last saw. A push therefore lands either before a close, and is taken by it, or after
 * it, with the set flag shown to its link maker.
 */
#include "keel/tasks/closable_link_list.h"

#include "keel/memory/internal/tagged_word.h"
#include "keel/memory/lock_free_link_pool.h"
#include "keel/memory/race_test_delay.h"

namespace keel {

using lock_free_internal::IndexOf;
using lock_free_internal::NextCounter;

uint64 ClosableLinkList::LoadHead() const {
  const uint64 head = head_.load(std::memory_order_seq_cst);
  RaceTestPoint();
  return head;
}

bool ClosableLinkList::PushUnlessClosed(CallableRef<uint32(bool closed)> makeLink) {
  makeLink.CheckBound();
  uint64 head = LoadHead();
  for (;;) {
    const uint32 index = makeLink.Invoke(IsClosedWord(head));
    if (index == 0) return false;
    // Set again on each attempt, because a failed exchange reloads head and the link must point at
    // the new first one.
    LockFreeLinkPool::Link(index)->nextIndex.store(IndexOf(head), std::memory_order_relaxed);
    // The closed flag stays as it was.
    const uint64 next = NextCounter(head, kClosedBit, kCounterStep) | index;
    RaceTestPoint();
    if (head_.compare_exchange_strong(head, next, std::memory_order_seq_cst)) return true;
    RaceTestPoint();
  }
}

void ClosableLinkList::PopAllAndClose(GrowableArray<void*>* out,
                                      CallableRef<bool(bool closed)> newClosed) {
  newClosed.CheckBound();
  uint64 head = LoadHead();
  for (;;) {
    const uint64 next = (NextCounter(head, 0, kCounterStep) & ~kClosedBit) |
                        (newClosed.Invoke(IsClosedWord(head)) ? kClosedBit : 0);
    RaceTestPoint();
    if (head_.compare_exchange_strong(head, next, std::memory_order_seq_cst)) break;
    RaceTestPoint();
  }
  // The taken chain is ours alone now.
  uint32 index = IndexOf(head);
  while (index != 0) {
    LockFreeLink* link = LockFreeLinkPool::Link(index);
    out->Add(link->Payload());
    // Read before the link is freed, since the pool may then hand it out again.
    const uint32 next = link->nextIndex.load(std::memory_order_relaxed);
    LockFreeLinkPool::FreeLink(index);
    index = next;
  }
}

uint32 LinkOnCondition(CallableRef<bool(bool closed)> predicate, bool closed, uint32* slot,
                       void* payload) {
  if (!predicate.Invoke(closed)) return 0;
  if (*slot == 0) {
    *slot = LockFreeLinkPool::AllocateLink();
    LockFreeLinkPool::Link(*slot)->SetPayload(payload);
  }
  return *slot;
}

}  // namespace keel
