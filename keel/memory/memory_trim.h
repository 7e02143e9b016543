// MemoryTrimCallbacks: the hooks that MemoryReleaseUnused tells first, so that caches above
// the allocator give the memory they keep idle back before the allocator trims its own.
#pragma once

#include "keel/base/lock.h"
#include "keel/base/types.h"

namespace keel {

// Hooks run in the order added, under the list's lock: a hook may remove itself, and removing
// a hook on another thread waits for a broadcast in progress, so a removed hook never runs.
class MemoryTrimList {
 public:
  using Hook = void (*)(void* context);
  static constexpr int32 kCapacity = 64;

  // False, with nothing added, when the list is full.
  bool Add(Hook hook, void* context);
  // Removes the pair when present.
  void Remove(Hook hook, void* context);
  void Broadcast();
  int32 Count();

 private:
  struct Entry {
    Hook hook;
    void* context;
  };
  Lock lock_;
  Entry entries_[kCapacity] = {};
  int32 count_ = 0;
};

MemoryTrimList& MemoryTrimCallbacks();

}  // namespace keel
