#include "keel/memory/persistent_region.h"

#include "keel/base/check.h"
#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

constinit PersistentRegion g_processRegion;

constexpr uint64 kMinimumAlignment = 16;

}  // namespace

PersistentRegion& PersistentRegion::Process() { return g_processRegion; }

void PersistentRegion::Initialize(uint8* base, uint64 capacity) {
  KEEL_CHECK_MSG(base_.load(std::memory_order_acquire) == nullptr,
                 "the persistent region is set up already");
  KEEL_CHECK_MSG(base != nullptr, "the persistent region needs memory");
  KEEL_CHECK_MSG(reinterpret_cast<uint64>(base) % kMinimumAlignment == 0,
                 "the persistent region must start 16-aligned");
  KEEL_CHECK_MSG(capacity <= ~uint64{0} - reinterpret_cast<uint64>(base),
                 "the persistent region runs past the end of the address space");
  used_.exchange(0, std::memory_order_acq_rel);
  capacity_ = capacity;
  end_ = base + capacity;
  // Last, so that a reader that sees the base sees the rest.
  base_.store(base, std::memory_order_release);
}

// Inline into PersistentLinearAlloc below: a call through the library's symbol table would
// cost about as much as the bump.
inline void* PersistentRegion::BumpInline(uint64 size, uint32 alignment) {
  if (!IsActive()) return nullptr;
  KEEL_CHECK_MSG((alignment & (alignment - 1)) == 0, "alignment must be a power of two");
  const uint64 a = alignment > kMinimumAlignment ? alignment : kMinimumAlignment;
  // A zero-byte block still takes room: two callers must never get the same address.
  const uint64 wanted = size != 0 ? size : 1;
  if (wanted > capacity_) return nullptr;
  const uint64 need = (wanted + a - 1) & ~(a - 1);
  uint8* const base = base_.load(std::memory_order_acquire);
  uint64 used = used_.load(std::memory_order_acquire);
  for (;;) {
    // The start is aligned as an address, so an alignment above the base's own still holds.
    const uint64 address = reinterpret_cast<uint64>(base) + used;
    const uint64 start = ((address + a - 1) & ~(a - 1)) - reinterpret_cast<uint64>(base);
    if (start > capacity_ || need > capacity_ - start) return nullptr;
    if (used_.compare_exchange_weak(used, start + need, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      return base + start;
    }
  }
}

void* PersistentRegion::TryBump(uint64 size, uint32 alignment) {
  return BumpInline(size, alignment);
}

void* PersistentLinearAlloc(uint64 size, uint32 alignment) {
  void* block = g_processRegion.BumpInline(size, alignment);
  return block != nullptr ? block : MemoryAlloc(size, alignment);
}

}  // namespace keel
