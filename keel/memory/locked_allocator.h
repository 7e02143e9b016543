// LockedAllocator: makes an allocator that cannot be called from several threads at once safe
// for it, by running each of its operations under one Lock.
#pragma once

#include "keel/base/lock.h"
#include "keel/memory/allocator.h"

namespace keel {

// The size query and the two thread hooks keep the interface's defaults: sizes come back
// unchanged and the hooks do not reach `inner`. TryAllocate and TryReallocate are the
// defaults too, so they run under the lock through Allocate and Reallocate.
class LockedAllocator final : public Allocator {
 public:
  // inner must not be null; it is not owned.
  explicit LockedAllocator(Allocator* inner);

  Allocator* Inner() const { return inner_; }

  bool HandleCommand(void* context, const char16* command, LogDevice* out) override;
  void* Allocate(uint64 size, uint32 alignment) override;
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override;
  void Free(void* block) override;
  bool BlockSizeOf(void* block, uint64* outSize) override;
  void ReleaseUnused(bool flag) override;
  void LateInitialize() override;
  void Update() override;
  void CollectStatistics(AllocatorStatistics* statistics) override;
  void DumpStatistics(LogDevice* device) override;
  bool HandlesOwnLocking() override { return true; }
  bool CheckHeap() override;
  const char16* DisplayName() override;

 private:
  Allocator* inner_;
  Lock lock_;
};

}  // namespace keel
