// ClosableLinkList: a last-in-first-out list of pool links whose head word also carries a
// closed flag; one step empties it and sets the flag, after which pushes can be refused.
#pragma once

#include <atomic>

#include "keel/containers/growable_array.h"
#include "keel/platform/types.h"

namespace keel {

class ClosableLinkList {
 public:
  constexpr ClosableLinkList() = default;
  ClosableLinkList(const ClosableLinkList&) = delete;
  ClosableLinkList& operator=(const ClosableLinkList&) = delete;

  // makeLink(bool closed) -> uint32 is asked, with the flag as it is now, for the link to push;
  // 0 pushes nothing and returns false. When the head changes before the push lands it is asked
  // again, and may hand out the same link again. True when a link was pushed.
  template <class MakeLink>
  bool PushUnlessClosed(MakeLink&& makeLink) {
    uint64 head = LoadHead();
    for (;;) {
      const uint32 index = makeLink(IsClosedWord(head));
      if (index == 0) return false;
      if (TryPush(&head, index)) return true;
    }
  }

  // Empties the list in one step and sets the flag to newClosed(bool closed) -> bool; the
  // payloads are appended to out, most recently pushed first, and their links freed.
  template <class NewClosed>
  void PopAllAndClose(GrowableArray<void*>* out, NewClosed&& newClosed) {
    uint64 head = LoadHead();
    while (!TryTakeAll(&head, newClosed(IsClosedWord(head)))) {
    }
    AppendAndFree(head, out);
  }

  bool IsClosed() const { return IsClosedWord(LoadHead()); }

 private:
  // Bits 0-25 the first link, bit 26 the closed flag, bits 27-63 a change counter.
  static constexpr uint64 kClosedBit = uint64{1} << 26;
  static constexpr uint64 kCounterStep = uint64{1} << 27;

  static bool IsClosedWord(uint64 head) { return (head & kClosedBit) != 0; }
  uint64 LoadHead() const;
  // One compare-exchange from *head; on failure *head is the word found.
  bool TryPush(uint64* head, uint32 index);
  bool TryTakeAll(uint64* head, bool closed);
  // Walks the chain that starts at the taken head's first link.
  static void AppendAndFree(uint64 takenHead, GrowableArray<void*>* out);

  alignas(64) std::atomic<uint64> head_{0};
  [[maybe_unused]] char padding_[64 - sizeof(std::atomic<uint64>)] = {};
};

// The link maker of the task system: while predicate(closed) holds it takes one link from the
// pool on its first call (the payload set, its index kept in *slot) and hands out that link on
// every later call; otherwise it answers 0. A link made by an attempt that was then refused is
// still in *slot, and the caller frees it.
template <class Predicate>
uint32 LinkOnCondition(Predicate&& predicate, bool closed, uint32* slot, void* payload);

}  // namespace keel

#include "keel/tasks/lock_free_link_pool.h"

namespace keel {

template <class Predicate>
uint32 LinkOnCondition(Predicate&& predicate, bool closed, uint32* slot, void* payload) {
  if (!predicate(closed)) return 0;
  if (*slot == 0) {
    *slot = LockFreeLinkPool::AllocateLink();
    LockFreeLinkPool::Link(*slot)->SetPayload(payload);
  }
  return *slot;
}

}  // namespace keel
