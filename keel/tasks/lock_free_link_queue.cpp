#include "keel/tasks/lock_free_link_queue.h"

#include "keel/memory/internal/tagged_word.h"
#include "keel/memory/lock_free_link_pool.h"
#include "keel/memory/race_test_delay.h"

namespace keel {

using lock_free_internal::IndexOf;
using lock_free_internal::NextCounter;

LockFreeLinkQueue::LockFreeLinkQueue() {
  const uint32 dummy = LockFreeLinkPool::AllocateLink();
  head_.store(dummy, std::memory_order_relaxed);
  tail_.store(dummy, std::memory_order_seq_cst);
}

LockFreeLinkQueue::~LockFreeLinkQueue() {
  uint32 index = IndexOf(head_.load(std::memory_order_seq_cst));
  while (index != 0) {
    const uint64 word = LockFreeLinkPool::Link(index)->word.load(std::memory_order_acquire);
    const uint32 next = IndexOf(word);
    LockFreeLinkPool::FreeLink(index);
    index = next;
  }
}

void LockFreeLinkQueue::HelpTailForward(uint64 tail, uint32 next) {
  // The tail lags behind a link that was added; whoever sees that moves it on.
  RaceTestPoint();
  tail_.compare_exchange_strong(tail, NextCounter(tail) | next, std::memory_order_seq_cst);
}

void LockFreeLinkQueue::Enqueue(void* payload) {
  const uint32 index = LockFreeLinkPool::AllocateLink();
  // A link from the pool has no next index in its word, only its counter.
  LockFreeLinkPool::Link(index)->SetPayload(payload);
  uint64 tail;
  lock_free_internal::Backoff backoff;
  for (;;) {
    tail = tail_.load(std::memory_order_seq_cst);
    RaceTestPoint();
    LockFreeLink* last = LockFreeLinkPool::Link(IndexOf(tail));
    // Acquire pairs with the exchange that linked the next link, so its payload is seen.
    uint64 next = last->word.load(std::memory_order_acquire);
    if (tail_.load(std::memory_order_seq_cst) != tail) continue;
    if (IndexOf(next) != 0) {
      HelpTailForward(tail, IndexOf(next));
      continue;
    }
    RaceTestPoint();
    if (last->word.compare_exchange_strong(next, NextCounter(next) | index,
                                           std::memory_order_seq_cst)) {
      break;
    }
    backoff.Pause();
  }
  // One attempt to swing the tail; whoever finds it lagging finishes the job.
  HelpTailForward(tail, index);
}

void* LockFreeLinkQueue::Dequeue() {
  uint64 head;
  void* payload;
  lock_free_internal::Backoff backoff;
  for (;;) {
    head = head_.load(std::memory_order_seq_cst);
    RaceTestPoint();
    // Sequentially consistent, as the exchange that links a payload is: a consumer that marks
    // itself stalled before it looks, and a producer that reads the marks after it links,
    // cannot both miss the other.
    const uint64 next =
        LockFreeLinkPool::Link(IndexOf(head))->word.load(std::memory_order_seq_cst);
    // The empty test comes before the tail is read, which keeps a polling consumer off the
    // producers' cache line. Each value read counts only if the head did not change (its
    // counter moves with every change) until after it was read.
    if (IndexOf(next) == 0) {
      if (head_.load(std::memory_order_seq_cst) == head) return nullptr;
      continue;
    }
    LockFreeLink* first = LockFreeLinkPool::Link(IndexOf(next));
    // Read before the exchange: once the head moves, another thread may free the link.
    payload = first->Payload();
    const uint64 afterFirst = first->word.load(std::memory_order_acquire);
    if (head_.load(std::memory_order_seq_cst) != head) continue;
    // The head may pass a link only once the tail has: when the first link has a successor the
    // tail has moved on already (links are added only at the tail), so the tail's cache line,
    // which every producer writes, is read only when the queue holds one link.
    if (IndexOf(afterFirst) == 0) {
      const uint64 tail = tail_.load(std::memory_order_seq_cst);
      if (head_.load(std::memory_order_seq_cst) != head) continue;
      if (IndexOf(head) == IndexOf(tail)) {
        HelpTailForward(tail, IndexOf(next));
        continue;
      }
    }
    RaceTestPoint();
    uint64 expected = head;
    if (head_.compare_exchange_strong(expected, NextCounter(head) | IndexOf(next),
                                      std::memory_order_seq_cst)) {
      break;
    }
    backoff.Pause();
  }
  // The link that held the payload is the new dummy; the old dummy goes back to the pool.
  LockFreeLinkPool::FreeLink(IndexOf(head));
  return payload;
}

bool LockFreeLinkQueue::IsEmpty() const {
  for (;;) {
    const uint64 head = head_.load(std::memory_order_seq_cst);
    RaceTestPoint();
    const uint64 next = LockFreeLinkPool::Link(IndexOf(head))->word.load(std::memory_order_seq_cst);
    // The link's word counts only while it is still the head: a link passed meanwhile may be
    // reused already.
    if (head_.load(std::memory_order_seq_cst) == head) return IndexOf(next) == 0;
  }
}

}  // namespace keel
