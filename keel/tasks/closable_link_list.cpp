#include "keel/tasks/closable_link_list.h"

#include "keel/tasks/internal/tagged_word.h"
#include "keel/tasks/race_test_delay.h"

namespace keel {

using lock_free_internal::IndexOf;
using lock_free_internal::NextCounter;

uint64 ClosableLinkList::LoadHead() const {
  const uint64 head = head_.load(std::memory_order_seq_cst);
  RaceTestPoint();
  return head;
}

bool ClosableLinkList::TryPush(uint64* head, uint32 index) {
  LockFreeLinkPool::Link(index)->nextIndex.store(IndexOf(*head), std::memory_order_relaxed);
  // The closed flag stays as it was.
  const uint64 next = NextCounter(*head, kClosedBit, kCounterStep) | index;
  RaceTestPoint();
  if (head_.compare_exchange_strong(*head, next, std::memory_order_seq_cst)) return true;
  RaceTestPoint();
  return false;
}

bool ClosableLinkList::TryTakeAll(uint64* head, bool closed) {
  const uint64 next = (NextCounter(*head, 0, kCounterStep) & ~kClosedBit) |
                      (closed ? kClosedBit : 0);
  RaceTestPoint();
  if (head_.compare_exchange_strong(*head, next, std::memory_order_seq_cst)) return true;
  RaceTestPoint();
  return false;
}

void ClosableLinkList::AppendAndFree(uint64 takenHead, GrowableArray<void*>* out) {
  uint32 index = IndexOf(takenHead);
  while (index != 0) {
    LockFreeLink* link = LockFreeLinkPool::Link(index);
    out->Add(link->Payload());
    const uint32 next = link->nextIndex.load(std::memory_order_relaxed);
    LockFreeLinkPool::FreeLink(index);
    index = next;
  }
}

}  // namespace keel
