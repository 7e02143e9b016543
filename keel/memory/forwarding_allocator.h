// ForwardingAllocator: the base of the proxies that stand in front of another allocator and
// change a few of its operations; every operation it does not change goes to the inner one.
#pragma once

#include "keel/memory/allocator.h"

namespace keel {

// TryAllocate and TryReallocate stay the interface's defaults, which run the proxy's own
// Allocate and Reallocate: a proxy that changes those changes its tries with them unless it
// passes the tries on itself.
class ForwardingAllocator : public Allocator {
 public:
  explicit ForwardingAllocator(Allocator* inner) : inner_(inner) {}
  Allocator* Inner() const { return inner_; }

  void* Allocate(uint64 size, uint32 alignment) override { return inner_->Allocate(size, alignment); }
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override {
    return inner_->Reallocate(block, newSize, alignment);
  }
  void Free(void* block) override { inner_->Free(block); }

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

 protected:
  Allocator* inner_;
};

}  // namespace keel
