// SpanEngineAllocator: the allocator face that every pooled allocator built on a SpanEngine
// shares, forwarding the requests and the thread-cache hooks to the owner's engine.
#pragma once

#include "keel/memory/allocator.h"
#include "keel/memory/pools/span_engine.h"

namespace keel {

// Owner keeps its engine as a member named engine_, declared after whatever the engine's
// callables use, so the engine is destroyed first; it befriends this class.
template <typename Owner>
class SpanEngineAllocator : public Allocator {
 public:
  void* Allocate(uint64 size, uint32 alignment) override { return Engine().Allocate(size, alignment); }
  void* TryAllocate(uint64 size, uint32 alignment) override {
    return Engine().TryAllocate(size, alignment);
  }
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override {
    return Engine().Reallocate(block, newSize, alignment);
  }
  void Free(void* block) override { Engine().Free(block); }
  uint64 RoundedBlockSize(uint64 size, uint32 alignment) override {
    return Engine().RoundedBlockSize(size, alignment);
  }
  bool BlockSizeOf(void* block, uint64* outSize) override { return Engine().BlockSizeOf(block, outSize); }
  void OnThreadStart() override { Engine().OnThreadStart(); }
  // Flushes the calling thread's cache and hands it back; nothing on a thread without one.
  void OnTaskCompleted() override { Engine().OnTaskCompleted(); }
  bool HandlesOwnLocking() override { return true; }
  // The frame's turn: the reserves age when a period is due, also in a process that makes no
  // other call.
  void Update() override { Engine().AgeReserves(); }

  void FlushThreadCache() { Engine().FlushThreadCache(); }
  int64 BytesInUse() { return Engine().BytesInUse(); }
  SpanEngine& Engine() { return static_cast<Owner*>(this)->engine_; }
};

}  // namespace keel
