/*
 * Holds freed blocks back in buckets picked by frame number and looks for changed bytes before the
 * inner allocator gets them. Free fills and queues a block, then drains at most one bucket,
 * because too much is waiting or because the frame changed. Draining happens only inside a later
 * or current Free, so without further frees the waiting blocks stay unchecked.
 */
#include "keel/memory/debug/delayed_free_allocator.h"

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/debug_output.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/platform/frame_counter.h"

namespace keel {

uint64 DelayedFreeAllocator::MeasuredSize(void* block) {
  uint64 size = 0;
  KEEL_CHECK_MSG(inner_->BlockSizeOf(block, &size),
                 "the delayed-free proxy needs an allocator that can measure its blocks");
  return size;
}

void DelayedFreeAllocator::Free(void* block) {
  if (block == nullptr) {
    inner_->Free(block);
    return;
  }
  const uint64 size = MeasuredSize(block);
  // A block of no bytes has nothing a stray write could land in.
  if (size == 0) {
    inner_->Free(block);
    return;
  }
  // The fill must be complete before the push: from then on another thread may pop the block and
  // check it.
  std::memset(block, kWaitingFillByte, size);
  const uint32 frame = FrameCounter();
  buckets_[frame & (kBucketCount - 1)].Push(block);
  pendingKilobytes_.fetch_add(Kilobytes(size), std::memory_order_seq_cst);

  if (pendingKilobytes_.load(std::memory_order_seq_cst) > kDrainThresholdKilobytes) {
    const uint32 epoch = epoch_.fetch_add(1, std::memory_order_seq_cst) + 1;
    // Forced drains go round the buckets whatever the frame: epoch 1 takes bucket 0, epoch 5
    // bucket 0 again. This can include the block just pushed.
    Drain(static_cast<int32>((epoch - 1) & (kBucketCount - 1)));
    return;
  }
  uint32 seen = lastFrame_.load(std::memory_order_seq_cst);
  // Only the thread whose swap wins drains for the frame change.
  if (seen != frame && lastFrame_.compare_exchange_strong(seen, frame, std::memory_order_seq_cst)) {
    // In frame 7 this drains bucket 6 & 3 = 2.
    Drain(static_cast<int32>((frame - 1) & (kBucketCount - 1)));
  }
}

void DelayedFreeAllocator::Drain(int32 bucket) {
  for (;;) {
    auto* block = static_cast<uint8*>(buckets_[bucket].Pop());
    if (block == nullptr) return;
    const uint64 size = MeasuredSize(block);
    KEEL_CHECK_MSG(size != 0, "a block waiting in the delayed-free proxy lost its size");
    for (uint64 offset = 0; offset < size; ++offset) {
      if (block[offset] == kWaitingFillByte) continue;
      const uint32 found = block[offset];
      PlatformDebugOutputFormatted(
          u"Use after free: block %p, byte %llu is 0x%02X, expected 0x%02X\n",
          static_cast<void*>(block), offset, found, uint32{kWaitingFillByte});
      KEEL_LOG_FATAL(MemoryLog, u"Use after free: block %p, byte %llu is 0x%02X, expected 0x%02X",
                     static_cast<void*>(block), static_cast<unsigned long long>(offset), found,
                     uint32{kWaitingFillByte});
    }
    inner_->Free(block);
    // Uses the size measured before the free, rounded as in Free, so a 64-byte block adds 1 and
    // takes 1 away.
    pendingKilobytes_.fetch_sub(Kilobytes(size), std::memory_order_seq_cst);
  }
}

}  // namespace keel
