// LockedAllocator: makes an allocator that cannot be called from several threads at once safe
// for it, by running each of its operations under one Lock.
#pragma once

#include "keel/base/lock.h"
#include <atomic>

#include "keel/memory/allocator.h"
#include "keel/memory/internal/allocator_slot.h"

namespace keel {

// The size query and the two thread hooks keep the interface's defaults: sizes come back
// unchanged and the hooks do not reach `inner`. TryAllocate and TryReallocate are the
// defaults too, so they run under the lock through Allocate and Reallocate.
class LockedAllocator final : public Allocator {
 public:
  // inner must not be null; it is not owned.
  explicit LockedAllocator(Allocator* inner);

  Allocator* Inner() const { return inner_; }

  // Enters the lock, stores this allocator in the slot and records the calling thread as the
  // holder: every other thread's call waits until ReleaseHeld. Held by one thread at a time.
  void InstallHeld(internal::GlobalAllocatorSlot& slot);
  // Leaves the lock InstallHeld took; only its holder may (a checked error otherwise).
  void ReleaseHeld();
  // The thread that holds the lock since InstallHeld; 0 when none does.
  uint32 HolderThread() const { return holderThread_.load(std::memory_order_acquire); }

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
  std::atomic<uint32> holderThread_{0};
};

}  // namespace keel
