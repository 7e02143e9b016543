// PersistentRegion: one process-wide range of memory handed out by bumping an offset, for blocks
// that live until the process ends; PersistentLinearAlloc serves from it or falls back.
#pragma once

#include <atomic>

#include "keel/base/types.h"

namespace keel {

// Blocks from the region have no header and are never freed one by one. Bumping is lock-free
// and may run on any thread; setting the region up is its owner's, once.
class PersistentRegion {
 public:
  constexpr PersistentRegion() = default;
  PersistentRegion(const PersistentRegion&) = delete;
  PersistentRegion& operator=(const PersistentRegion&) = delete;

  // The process's region, behind PersistentLinearAlloc and MemoryFreeUnlessPersistent.
  static PersistentRegion& Process();

  // Takes the caller's memory [base, base + capacity), which must be 16-aligned and outlive
  // every block. A region that exists already is a checked error. Leaves `enabled` as it is
  // (clear until Enable).
  void Initialize(uint8* base, uint64 capacity);
  void Enable() { enabled_.store(true, std::memory_order_release); }
  void Disable() { enabled_.store(false, std::memory_order_release); }
  // Also met as IsPersistentRegionEnabled.
  bool IsActive() const {
    return base_.load(std::memory_order_acquire) != nullptr &&
           enabled_.load(std::memory_order_acquire);
  }
  uint64 BytesUsed() const { return used_.load(std::memory_order_acquire); }
  uint64 Capacity() const { return capacity_; }
  // Whether the address lies in [base, base + capacity).
  bool Contains(const void* block) const {
    const uint8* base = base_.load(std::memory_order_acquire);
    const auto* address = static_cast<const uint8*>(block);
    return base != nullptr && address >= base && address < end_;
  }

  // A block of size bytes (at least 1) aligned to max(alignment, 16), a power of two, bumped
  // from the region; null when the region is not active or the block does not fit in what
  // remains. Never a lock and never a partial advance: a request that does not fit leaves the
  // offset where it was, so a smaller one may still fit.
  void* TryBump(uint64 size, uint32 alignment);

 private:
  friend void* PersistentLinearAlloc(uint64 size, uint32 alignment);
  void* BumpInline(uint64 size, uint32 alignment);

  std::atomic<uint8*> base_{nullptr};
  uint8* end_ = nullptr;
  uint64 capacity_ = 0;
  std::atomic<uint64> used_{0};
  std::atomic<bool> enabled_{false};
};

// A block from the process's region, or, when the region cannot serve it, MemoryAlloc(size,
// alignment) with the arguments as given. The lock-free pools of the task system take their
// memory here.
void* PersistentLinearAlloc(uint64 size, uint32 alignment = 0);

}  // namespace keel
