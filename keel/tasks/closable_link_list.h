// ClosableLinkList: a last-in-first-out list of pool links whose head word also carries a
// closed flag; one step empties it and sets the flag, after which pushes can be refused.
#pragma once

#include <atomic>

#include "keel/base/types.h"
#include "keel/callbacks/callable_ref.h"
#include "keel/containers/growable_array.h"

namespace keel {

class ClosableLinkList {
 public:
  constexpr ClosableLinkList() = default;
  ClosableLinkList(const ClosableLinkList&) = delete;
  ClosableLinkList& operator=(const ClosableLinkList&) = delete;

  // makeLink(closed) is asked, with the flag as it is now, for the link to push; 0 pushes
  // nothing and returns false. When the head changes before the push lands it is asked again,
  // and may hand out the same link again. True when a link was pushed.
  bool PushUnlessClosed(CallableRef<uint32(bool closed)> makeLink);

  // Empties the list in one step and sets the flag to newClosed(closed); the payloads are
  // appended to out, most recently pushed first, and their links freed.
  void PopAllAndClose(GrowableArray<void*>* out, CallableRef<bool(bool closed)> newClosed);

  bool IsClosed() const { return IsClosedWord(LoadHead()); }

 private:
  // Bits 0-25 the first link, bit 26 the closed flag, bits 27-63 a change counter.
  static constexpr uint64 kClosedBit = uint64{1} << 26;
  static constexpr uint64 kCounterStep = uint64{1} << 27;

  static bool IsClosedWord(uint64 head) { return (head & kClosedBit) != 0; }
  uint64 LoadHead() const;

  // Not on a line of its own: the list lives in a completion event, whose head, reference count
  // and nested events are one cache line, so every step of an event touches one line.
  std::atomic<uint64> head_{0};
};

// The link maker of the task system: while predicate(closed) holds it takes one link from the
// pool on its first call (the payload set, its index kept in *slot) and hands out that link on
// every later call; otherwise it answers 0. A link made by an attempt that was then refused is
// still in *slot, and the caller frees it.
uint32 LinkOnCondition(CallableRef<bool(bool closed)> predicate, bool closed, uint32* slot,
                       void* payload);

}  // namespace keel
