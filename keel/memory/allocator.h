// Allocator: the interface every allocator class implements (allocate, reallocate, free, size
// queries, lifecycle hooks, statistics, heap check). The global allocator is one of these.
#pragma once

#include <cstddef>

#include "keel/base/interface_root.h"
#include "keel/base/types.h"
#include "keel/memory/crt_heap.h"

namespace keel {

class LogDevice;
class AllocatorStatistics;

// Common rules: alignment 0 means the allocator's default; Reallocate of a null block
// allocates, to newSize 0 frees the block and returns null, and otherwise keeps the first
// min(old size, newSize) bytes; Free of null does nothing. Allocate and Reallocate of the
// allocators that have an out-of-memory report run it when a request of non-zero size fails.
//
// Allocator objects never live in memory of the global allocator: they are static objects or
// live on the C runtime heap, which the class-level operators below give them.
class Allocator : public InterfaceRoot {
 public:
  // Null when the C runtime heap refuses; a new-expression then builds nothing.
  static void* operator new(std::size_t size) noexcept { return CrtMalloc(size); }
  static void operator delete(void* block) noexcept { CrtFree(block); }

  // A console command offered to the allocator; true when it was handled.
  virtual bool HandleCommand(void* context, const char16* command, LogDevice* out) {
    (void)context, (void)command, (void)out;
    return false;
  }
  virtual void* Allocate(uint64 size, uint32 alignment) = 0;
  // As Allocate, but null on failure and never the out-of-memory report.
  virtual void* TryAllocate(uint64 size, uint32 alignment) { return Allocate(size, alignment); }
  virtual void* Reallocate(void* block, uint64 newSize, uint32 alignment) = 0;
  // As Reallocate, but null on failure and never the out-of-memory report.
  virtual void* TryReallocate(void* block, uint64 newSize, uint32 alignment) {
    return Reallocate(block, newSize, alignment);
  }
  virtual void Free(void* block) = 0;
  // The size a block of this request would really get.
  virtual uint64 RoundedBlockSize(uint64 size, uint32 alignment) {
    (void)alignment;
    return size;
  }
  // False when the allocator cannot tell.
  virtual bool BlockSizeOf(void* block, uint64* outSize) {
    (void)block, (void)outSize;
    return false;
  }
  virtual void ReleaseUnused(bool flag) { (void)flag; }
  virtual void OnThreadStart() {}
  virtual void OnTaskCompleted() {}
  virtual void LateInitialize() {}
  virtual void Update() {}
  virtual void CollectStatistics(AllocatorStatistics* statistics) { (void)statistics; }
  virtual void DumpStatistics(LogDevice* device) { (void)device; }
  // True when several threads may call the allocator at once without an outside lock.
  virtual bool HandlesOwnLocking() { return false; }
  virtual bool CheckHeap() { return true; }
  // A constant name, never freed.
  virtual const char16* DisplayName() { return u"Allocator"; }
};

}  // namespace keel
