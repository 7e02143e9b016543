// DelayedFreeAllocator: a proxy in front of the global allocator that keeps freed blocks,
// filled with 0xDC, for at least one frame and checks them before releasing them, so a write
// into a freed block is caught.
#pragma once

#include <atomic>

#include "keel/memory/forwarding_allocator.h"
#include "keel/memory/lock_free_link_list.h"

namespace keel {

inline constexpr uint8 kWaitingFillByte = 0xDC;

// Takes no lock: the buckets are lock-free lists and the counters atomic. A block waits in the
// bucket of the frame it was freed in (FrameCounter() & 3); the first free of a later frame
// drains the bucket of the frame before, and more than kDrainThresholdKilobytes waiting in all
// buckets drains one bucket at once. A byte that is no longer 0xDC when its block is drained is
// a use after free: a fatal report with the block, the offset and the byte found.
class DelayedFreeAllocator : public ForwardingAllocator {
 public:
  static constexpr int32 kBucketCount = 4;
  static constexpr int32 kDrainThresholdKilobytes = 97656;

  using ForwardingAllocator::ForwardingAllocator;

  void* TryAllocate(uint64 size, uint32 alignment) override {
    return inner_->TryAllocate(size, alignment);
  }
  // The old block of a reallocation is released at once, inside the inner allocator.
  void* TryReallocate(void* block, uint64 newSize, uint32 alignment) override {
    return inner_->TryReallocate(block, newSize, alignment);
  }
  // The inner allocator must be able to measure the block (a checked error otherwise).
  void Free(void* block) override;


  // Kilobytes waiting in all buckets, each block counted rounded up to whole kilobytes.
  int32 PendingKilobytes() const { return pendingKilobytes_.load(std::memory_order_seq_cst); }
  // Drains forced by the threshold so far.
  uint32 Epoch() const { return epoch_.load(std::memory_order_seq_cst); }

 private:
  static int32 Kilobytes(uint64 size) { return static_cast<int32>((size + 1023) / 1024); }
  uint64 MeasuredSize(void* block);
  void Drain(int32 bucket);

  std::atomic<uint32> lastFrame_{0};
  std::atomic<int32> pendingKilobytes_{0};
  std::atomic<uint32> epoch_{0};
  LockFreeLinkList buckets_[kBucketCount];
};

}  // namespace keel
