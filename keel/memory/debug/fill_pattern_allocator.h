// FillPatternAllocator: a proxy in front of the global allocator that fills new bytes with 0xCD
// and released bytes with 0xDD, so reads of uninitialised or released memory show.
#pragma once

#include "keel/memory/allocator.h"

namespace keel {

inline constexpr uint8 kFreshFillByte = 0xCD;
inline constexpr uint8 kReleasedFillByte = 0xDD;

// Keeps no state: its thread safety is its inner allocator's. Blocks the inner allocator made
// before the proxy was put in front of it are handled like its own.
class FillPatternAllocator : public Allocator {
 public:
  explicit FillPatternAllocator(Allocator* inner) : inner_(inner) {}
  Allocator* Inner() const { return inner_; }

  // A new block's bytes read 0xCD.
  void* Allocate(uint64 size, uint32 alignment) override;
  void* TryAllocate(uint64 size, uint32 alignment) override;
  // Bytes a shrink gives up read 0xDD (before the call); bytes a growth adds read 0xCD.
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override;
  // As Reallocate, but the bytes a shrink gives up are filled only once it has succeeded and
  // only where the block stayed in place with room for them: a failed try leaves the caller's
  // block exactly as it was.
  void* TryReallocate(void* block, uint64 newSize, uint32 alignment) override;
  // The whole block reads 0xDD before it goes back.
  void Free(void* block) override;

  bool HandleCommand(void* context, const char16* command, LogDevice* out) override {
    return inner_->HandleCommand(context, command, out);
  }
  uint64 RoundedBlockSize(uint64 size, uint32 alignment) override {
    return inner_->RoundedBlockSize(size, alignment);
  }
  bool BlockSizeOf(void* block, uint64* outSize) override {
    return inner_->BlockSizeOf(block, outSize);
  }
  void ReleaseUnused(bool flag) override { inner_->ReleaseUnused(flag); }
  void OnThreadStart() override { inner_->OnThreadStart(); }
  void OnTaskCompleted() override { inner_->OnTaskCompleted(); }
  void LateInitialize() override { inner_->LateInitialize(); }
  void Update() override { inner_->Update(); }
  void CollectStatistics(AllocatorStatistics* statistics) override {
    inner_->CollectStatistics(statistics);
  }
  void DumpStatistics(LogDevice* device) override { inner_->DumpStatistics(device); }
  bool HandlesOwnLocking() override { return inner_->HandlesOwnLocking(); }
  bool CheckHeap() override { return inner_->CheckHeap(); }
  const char16* DisplayName() override { return inner_->DisplayName(); }

 private:
  // The size the inner allocator reports for the block; 0 when it cannot tell.
  uint64 MeasuredSize(void* block);

  Allocator* inner_;
};

}  // namespace keel
