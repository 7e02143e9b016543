// The 64-bit tagged words of the lock-free lists and queues: a 26-bit link index in the low
// bits and a change counter above it, so that a compare-exchange on a stale word fails (ABA).
#pragma once

#include "keel/base/check.h"
#include "keel/base/memory_block_operations.h"
#include "keel/base/types.h"

namespace keel::lock_free_internal {

inline constexpr uint64 kIndexMask = 0x3ffffff;          // bits 0-25
inline constexpr uint64 kCounterStep = uint64{1} << 26;  // one change

// Called when a word's counter wraps past its top; waits a moment so that a thread which read
// the word just before the wrap has time to notice the change, and says so on the log.
void LockFreeAbaWrapWait();

// Spins a little longer after each failed compare-exchange, so that threads fighting over one
// head word take turns instead of invalidating its cache line for each other.
class Backoff {
 public:
  void Pause() {
    for (uint32 i = 0; i < spins_; ++i) CpuPauseHint();
    if (spins_ < kMaxSpins) spins_ *= 2;
  }

 private:
  static constexpr uint32 kMaxSpins = 1024;
  uint32 spins_ = 16;
};

inline uint32 IndexOf(uint64 word) { return static_cast<uint32>(word & kIndexMask); }

// The counter part of word (the bits outside keepMask) advanced by step, with keepMask's bits
// of word kept; callers or in the new low bits.
inline uint64 NextCounter(uint64 word, uint64 keepMask = 0, uint64 step = kCounterStep) {
  const uint64 counter = word & ~(kIndexMask | keepMask);
  const uint64 next = counter + step;
  if (KEEL_UNLIKELY(next < counter)) LockFreeAbaWrapWait();
  return next | (word & keepMask);
}

}  // namespace keel::lock_free_internal
