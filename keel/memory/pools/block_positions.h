// Where the blocks of a pool lie: division by a fixed block or span size as multiplications, so
// that a free can tell a block start from any other address of its class on the fast path, and
// the live-block bits (one bit per block, set while it is handed out) through which the locked
// paths refuse a second free, or a free of an address no allocation returned, before anything
// changes.
#pragma once

#include <atomic>

#include "keel/base/types.h"

namespace keel {

// A fixed divisor of 2 or more, for dividends below 2^32: exact quotient, remainder and
// divisibility with one or two multiplications.
struct Reciprocal32 {
  uint64 magic = 0;
  uint32 divisor = 0;

  static Reciprocal32 Of(uint32 divisor) { return {~uint64{0} / divisor + 1, divisor}; }
  uint32 Quotient(uint32 n) const {
    return static_cast<uint32>((static_cast<unsigned __int128>(magic) * n) >> 64);
  }
  uint32 Remainder(uint32 n) const {
    return static_cast<uint32>((static_cast<unsigned __int128>(magic * n) * divisor) >> 64);
  }
  bool Divides(uint32 n) const { return n * magic <= magic - 1; }
};

// The checked errors of a refused free, the same in every pooled allocator.
inline constexpr const char* kBlockFreedTwice = "a block freed twice";
inline constexpr const char* kNoBlockStart = "freeing an address that is no block start of its pool";

// Bit i of an array of words, for blocks that are handed out. The plain forms are for words a
// lock guards; the atomic ones for words two threads may change at once.
namespace live_blocks {

inline uint64 Mask(uint64 bit) { return uint64{1} << (bit & 63); }
inline bool IsLive(const uint64* words, uint64 bit) { return (words[bit >> 6] & Mask(bit)) != 0; }
inline void MarkLive(uint64* words, uint64 bit) { words[bit >> 6] |= Mask(bit); }
inline void MarkFree(uint64* words, uint64 bit) { words[bit >> 6] &= ~Mask(bit); }

// Each returns whether the bit was set before.
inline bool MarkLiveAtomic(uint64* words, uint64 bit) {
  return (std::atomic_ref<uint64>(words[bit >> 6]).fetch_or(Mask(bit), std::memory_order_relaxed) &
          Mask(bit)) != 0;
}
inline bool MarkFreeAtomic(uint64* words, uint64 bit) {
  return (std::atomic_ref<uint64>(words[bit >> 6]).fetch_and(~Mask(bit), std::memory_order_relaxed) &
          Mask(bit)) != 0;
}

}  // namespace live_blocks
}  // namespace keel
