// Test support for the debugging allocators: an inner allocator over the C runtime heap that
// records what reaches it (and the block's bytes at that moment) and can refuse a try.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include "keel/memory/heap_allocators.h"

namespace keel {

class SpyAllocator : public CrtHeapAllocator {
 public:
  void* TryReallocate(void* block, uint64 newSize, uint32 alignment) override {
    Snapshot(block);
    if (refuseTries) return nullptr;
    return CrtHeapAllocator::TryReallocate(block, newSize, alignment);
  }
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override {
    Snapshot(block);
    return CrtHeapAllocator::Reallocate(block, newSize, alignment);
  }
  void Free(void* block) override {
    if (block != nullptr) frees.fetch_add(1);
    Snapshot(block);
    CrtHeapAllocator::Free(block);
  }
  void Update() override { updates.fetch_add(1); }
  void OnThreadStart() override { threadStarts.fetch_add(1); }
  bool HandlesOwnLocking() override { return ownLocking; }
  bool CheckHeap() override {
    heapChecks.fetch_add(1);
    return true;
  }

  // The bytes of the last block that reached Reallocate, TryReallocate or Free, as they were.
  std::vector<uint8> seen;
  std::atomic<int> frees{0};
  std::atomic<int> updates{0};
  std::atomic<int> threadStarts{0};
  std::atomic<int> heapChecks{0};
  bool refuseTries = false;
  bool ownLocking = true;

 private:
  // Only on the test's own thread: the multi-threaded tests look at the counters alone.
  void Snapshot(void* block) {
    if (!snapshots) return;
    uint64 size = 0;
    if (block == nullptr || !BlockSizeOf(block, &size)) {
      seen.clear();
      return;
    }
    seen.assign(static_cast<uint8*>(block), static_cast<uint8*>(block) + size);
  }

 public:
  bool snapshots = true;
};

inline bool AllBytesAre(const void* block, uint64 from, uint64 to, uint8 value) {
  for (uint64 i = from; i < to; ++i) {
    if (static_cast<const uint8*>(block)[i] != value) return false;
  }
  return true;
}

}  // namespace keel
