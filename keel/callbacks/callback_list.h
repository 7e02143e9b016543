// CallbackList: an ordered list of callbacks called together by one broadcast, last added
// first, that tolerates dead entries and compacts itself lazily.
#pragma once

#include <functional>
#include <new>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/callbacks/callback.h"
#include "keel/callbacks/internal/unordered_removal.h"
#include "keel/containers/growable_array.h"

namespace keel {

template <typename Signature>
class CallbackList;

// While a broadcast runs (invocation lock count above 0) no entry is removed and the order of
// the entries does not change: entries are only unbound in place or appended, and compaction
// waits until the outermost broadcast has finished. So a callback may add, remove and
// broadcast during a broadcast; one added is first called by the next broadcast, one removed
// before it is reached is skipped. What is unbound during a broadcast is destroyed when the
// outermost broadcast ends, so a callback that removes itself, or clears its list, may still
// use its captures until it returns.
//
// A list belongs to one thread at a time; the lock count guards re-entrant use from callbacks,
// not other threads.
template <typename R, typename... Args>
class CallbackList<R(Args...)> {
 public:
  using CallbackType = Callback<R(Args...)>;

  CallbackList() = default;
  CallbackList(const CallbackList& other) { *this = other; }
  ~CallbackList() = default;

  // Every own entry is unbound, the list compacted, and each bound entry of other copied in
  // source order; unbound entries are not copied. The counters are not copied.
  CallbackList& operator=(const CallbackList& other) {
    if (this == &other) return *this;
    Clear();
    for (const CallbackType& entry : other.entries_) {
      if (entry.IsBound()) new (entries_) CallbackType(entry);
    }
    return *this;
  }

  // Unbinds every entry (destroying its callable), then compacts: during a broadcast the
  // unbound entries stay in place and their callables live until it ends. An entry whose
  // destruction adds to or removes from the list is reported, and the walk goes on over the
  // entries there were.
  void Clear() {
    const int32 count = entries_.Count();
    for (int32 i = 0; i < count && i < entries_.Count(); ++i) {
      UnbindEntry(entries_[i]);
      KEEL_ENSURE(entries_.Count() == count);
    }
    CompactUnbound(false);
  }

  // Appends the callback, taken over, and returns its handle. Compacts first once enough
  // additions have gone by since the last compaction.
  UniqueHandle Add(CallbackType&& callback) {
    const std::less<const CallbackType*> less;
    const CallbackType* data = entries_.Data();
    KEEL_CHECK_MSG(less(&callback, data) || !less(&callback, data + entries_.Capacity()),
                   "adding an entry of the list to itself");
    CompactUnbound(true);
    const UniqueHandle handle = callback.GetHandle();
    new (entries_) CallbackType(std::move(callback));
    return handle;
  }

  // Calls every entry that existed when the broadcast began, from the last to the first. An
  // unbound entry, or one whose target could not run, has the list compacted afterwards. The
  // outermost broadcast then destroys the callables unbound while it ran, and touches the list
  // no more: what they held may end it. A callback must not end its list in any other way.
  void Broadcast(Args... args) {
    ++invocationLockCount_;
    bool compact = false;
    for (int32 i = entries_.Count() - 1; i >= 0; --i) {
      typename CallbackType::Instance* instance = entries_[i].GetInstance();
      if (instance == nullptr || !instance->ExecuteIfSafe(args...)) compact = true;
    }
    const bool outermost = --invocationLockCount_ == 0;
    if (compact) CompactUnbound(false);
    if (outermost && retired_.Count() > 0) {
      // Destroyed from a local array, and last: a callable's destructor may use the list again,
      // or end it (its captures may hold the list's owner).
      GrowableArray<CallbackType> retired(std::move(retired_));
    }
  }

  // Drops the unbound and compactable entries (the last entry fills each hole, so the order is
  // not kept) unless a broadcast runs. With lowerThreshold it first counts one addition against
  // the threshold and does nothing while the threshold is still above the entry count.
  void CompactUnbound(bool lowerThreshold) {
    if (invocationLockCount_ > 0) return;
    if (lowerThreshold && --compactionThreshold_ > entries_.Count()) return;
    const int32 before = entries_.Count();
    internal::RemoveUnorderedWhere(
        entries_,
        [](const CallbackType& entry) {
          return !entry.IsBound() || entry.GetInstance()->IsCompactable();
        },
        true);
    const int32 count = entries_.Count();
    compactionThreshold_ = ThresholdFor(count);
    if (before > compactionThreshold_ && entries_.Capacity() != count) entries_.SetCapacityExact(count);
  }

  // Unbinds the first bound entry with this handle, then compacts; nothing when none has it.
  void RemoveByHandle(UniqueHandle handle) {
    for (int32 j = 0; j < entries_.Count(); ++j) {
      CallbackType& entry = entries_[j];
      if (entry.IsBound() && entry.GetHandle() == handle) {
        UnbindEntry(entry);
        CompactUnbound(false);
        return;
      }
    }
  }

  // Removes every entry bound to the object, together with the unbound and compactable ones,
  // and trims the block. During a broadcast it only unbinds the entries bound to the object and
  // has the next addition compact. Returns the number of entries removed or unbound.
  int32 RemoveAllBoundTo(const void* object) {
    int32 removed = 0;
    if (invocationLockCount_ == 0) {
      removed = internal::RemoveUnorderedWhere(
          entries_,
          [object](const CallbackType& entry) {
            typename CallbackType::Instance* instance = entry.GetInstance();
            return instance == nullptr || instance->IsBoundToObject(object) ||
                   instance->IsCompactable();
          },
          false);
      const int32 count = entries_.Count();
      compactionThreshold_ = ThresholdFor(count);
      entries_.SetCapacityExact(count);
      return removed;
    }
    const int32 count = entries_.Count();
    for (int32 j = 0; j < count; ++j) {
      KEEL_CHECK_MSG(entries_.Count() == count, "the list changed while entries were unbound");
      CallbackType& entry = entries_[j];
      if (entry.IsBound() && entry.GetInstance()->IsBoundToObject(object)) {
        UnbindEntry(entry);
        ++removed;
      }
    }
    if (removed > 0) compactionThreshold_ = 0;
    return removed;
  }

  int32 Count() const { return entries_.Count(); }
  const CallbackType& operator[](int32 index) const { return entries_[index]; }
  int32 CompactionThreshold() const { return compactionThreshold_; }

 private:
  // Unbinds an entry in place. Its callable is moved out first and destroyed from a local: its
  // destruction may add to the list and move the entries. During a broadcast it may be the one
  // running (or one further up the stack), so it moves to retired_ instead and is destroyed
  // when the outermost broadcast ends.
  void UnbindEntry(CallbackType& entry) {
    if (invocationLockCount_ == 0) {
      CallbackType unbound(std::move(entry));
    } else if (entry.IsBound()) {
      new (retired_) CallbackType(std::move(entry));
    }
  }

  // Twice the count, at least 2; a count beyond half the int32 range keeps the largest value.
  static int32 ThresholdFor(int32 count) {
    return count < 1 ? 2 : (count > 0x3fffffff ? 0x7fffffff : 2 * count);
  }

  GrowableArray<CallbackType> entries_;
  int32 compactionThreshold_ = 0;
  int32 invocationLockCount_ = 0;
  GrowableArray<CallbackType> retired_;  // unbound during the running broadcasts
};

// For an owner that keeps one callback registered in a list: removes the entry of its current
// registration (nothing for 0, or when the entry is gone), then adds a copy of callback when it
// is bound. Returns the new registration (0 for an unbound callback), which the owner keeps in
// place of the old one, so that the next replacement removes this entry and no other.
template <typename R, typename... Args>
UniqueHandle ReplaceRegisteredCallback(CallbackList<R(Args...)>& list, UniqueHandle registration,
                                       const Callback<R(Args...)>& callback) {
  if (registration != 0) list.RemoveByHandle(registration);
  if (!callback.IsBound()) return 0;
  return list.Add(Callback<R(Args...)>(callback));
}

}  // namespace keel
