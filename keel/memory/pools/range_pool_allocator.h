// RangePoolAllocator: the pooled allocator with 74 size classes up to 128 KB, each owning a
// 512 MB range of address space, with per-thread caches; larger or more strictly aligned
// requests get address space of their own. One instance per process at most.
#pragma once

#include "keel/memory/allocator.h"
#include "keel/memory/pools/pool_class_spec.h"
#include "keel/memory/pools/span_engine.h"

namespace keel {

// The time limit of one thread-cache flush, in seconds (console variable
// "flushTimeWarningSeconds"); a slower flush logs a warning.
extern float flushTimeWarningSeconds;

class RangePoolAllocator final : public Allocator {
 public:
  static constexpr uint32 kClassCount = 74;
  static constexpr uint32 kLargestPooledSize = 0x20000;
  static constexpr uint64 kRangeBytes = 0x20000000;

  // Constructing a second one in the process is a checked error.
  RangePoolAllocator();
  ~RangePoolAllocator() override = default;

  void* Allocate(uint64 size, uint32 alignment) override { return engine_.Allocate(size, alignment); }
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override {
    return engine_.Reallocate(block, newSize, alignment);
  }
  void Free(void* block) override { engine_.Free(block); }
  uint64 RoundedBlockSize(uint64 size, uint32 alignment) override {
    return engine_.RoundedBlockSize(size, alignment);
  }
  bool BlockSizeOf(void* block, uint64* outSize) override { return engine_.BlockSizeOf(block, outSize); }

  // With true, every task thread flushes its cache (the caches stay attached); false does
  // nothing.
  void ReleaseUnused(bool flushThreadCaches) override;
  void OnThreadStart() override { engine_.OnThreadStart(); }
  // Flushes the calling thread's cache and hands it back; nothing on a thread without one.
  void OnTaskCompleted() override { engine_.OnTaskCompleted(); }
  void DumpStatistics(LogDevice* out) override;
  void CollectStatistics(AllocatorStatistics* statistics) override;
  bool HandlesOwnLocking() override { return true; }
  const char16* DisplayName() override { return u"RangePoolAllocator"; }

  void FlushThreadCache() { engine_.FlushThreadCache(); }
  int64 BytesInUse() { return engine_.BytesInUse(); }
  SpanEngine& Engine() { return engine_; }
  const PoolClassSpec* Classes() const { return classes_; }

 private:
  PoolClassSpec classes_[kClassCount];
  SpanEngine engine_;
};

}  // namespace keel
