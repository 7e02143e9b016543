/*
 * Guards two string lists with one lock held for the whole of each call, so a copy or take never
 * sees a half-finished add.
 */
#include "keel/strings/locked_string_lists.h"

#include <utility>

namespace keel {

void LockedStringLists::AddToListA(const WideString& text) {
  ScopedLock hold(lock_);
  listA_.Add(text);
}

void LockedStringLists::AddToListB(const WideString& text) {
  ScopedLock hold(lock_);
  listB_.Add(text);
}

void LockedStringLists::CopyListA(GrowableArray<WideString>& out) const {
  ScopedLock hold(lock_);
  out = listA_;
}

void LockedStringLists::CopyListB(GrowableArray<WideString>& out) const {
  ScopedLock hold(lock_);
  out = listB_;
}

void LockedStringLists::TakeAll(GrowableArray<WideString>& out) {
  // One hold covers both lists, so no add can slip in between taking B and emptying A.
  ScopedLock hold(lock_);
  out = std::move(listB_);
  out.ReserveAtLeast(out.Count() + listA_.Count());
  for (const WideString& text : listA_) out.Add(text);
  listA_.Reset();
}

void LockedStringLists::Clear() {
  ScopedLock hold(lock_);
  listA_.Clear();
  listB_.Clear();
}

}  // namespace keel
