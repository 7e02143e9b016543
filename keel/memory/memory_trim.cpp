#include "keel/memory/memory_trim.h"

namespace keel {

bool MemoryTrimList::Add(Hook hook, void* context) {
  ScopedLock hold(lock_);
  if (count_ == kCapacity) return false;
  entries_[count_++] = Entry{hook, context};
  return true;
}

void MemoryTrimList::Remove(Hook hook, void* context) {
  ScopedLock hold(lock_);
  for (int32 i = 0; i < count_; ++i) {
    if (entries_[i].hook == hook && entries_[i].context == context) {
      for (int32 j = i + 1; j < count_; ++j) entries_[j - 1] = entries_[j];
      --count_;
      return;
    }
  }
}

void MemoryTrimList::Broadcast() {
  ScopedLock hold(lock_);
  for (int32 i = 0; i < count_; ++i) {
    const Entry entry = entries_[i];
    entry.hook(entry.context);
    // A hook that removed itself moved the later ones down by one.
    if (i < count_ && (entries_[i].hook != entry.hook || entries_[i].context != entry.context)) --i;
  }
}

int32 MemoryTrimList::Count() {
  ScopedLock hold(lock_);
  return count_;
}

MemoryTrimList& MemoryTrimCallbacks() {
  static MemoryTrimList* const list = new MemoryTrimList();  // lives to the end of the process
  return *list;
}

}  // namespace keel
