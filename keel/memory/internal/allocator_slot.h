// GlobalAllocatorSlot: a global-allocator pointer with its once-only creation, the front ends
// over it and proxy installation. The process has one; tests build fresh slots of their own.
#pragma once

#include <atomic>
#include <mutex>

#include "keel/base/check.h"
#include "keel/memory/allocator.h"

namespace keel::internal {

class GlobalAllocatorSlot {
 public:
  // Makes the base allocator on creation; it must not allocate through this slot.
  using BaseFactory = Allocator* (*)();
  // A layer put around the others when a slot is built, after the locked wrapper: it returns the
  // new outermost layer, or its argument to add nothing.
  using StartLayer = Allocator* (*)(Allocator* outer);

  // Registers a start layer for every slot built from now on, outside those registered before.
  // Proxies that must see every block (the allocation trackers) register from a constructor of
  // the highest priority, which runs before any static object of the library allocates. At most
  // four; returns false when there is no room.
  static bool AddStartLayer(StartLayer layer);

  constexpr explicit GlobalAllocatorSlot(BaseFactory createBase) : createBase_(createBase) {}
  GlobalAllocatorSlot(const GlobalAllocatorSlot&) = delete;
  GlobalAllocatorSlot& operator=(const GlobalAllocatorSlot&) = delete;

  // The outermost layer, null before creation. Each layer is published complete (release
  // store, acquire load), so a reader on another thread never sees a half-built one.
  Allocator* Get() const { return allocator_.load(std::memory_order_acquire); }
  Allocator* GetOrCreate() {
    Allocator* allocator = Get();
    return KEEL_LIKELY(allocator != nullptr) ? allocator : Create();
  }

  // Runs creation once: the first caller builds the layers, callers that arrive meanwhile
  // wait for it, later calls return at once. Returns the outermost layer. A base allocator
  // that allocates through this slot while it is being made is a checked error: the building
  // thread would wait for itself.
  Allocator* Create();

  // The front ends. Each is a load, a test and a call; only the ones that may create do so,
  // and only after seeing null.
  void* Alloc(uint64 size, uint32 alignment) { return GetOrCreate()->Allocate(size, alignment); }
  void* TryAlloc(uint64 size, uint32 alignment) { return GetOrCreate()->TryAllocate(size, alignment); }
  void* Realloc(void* block, uint64 newSize, uint32 alignment) {
    return GetOrCreate()->Reallocate(block, newSize, alignment);
  }
  // Null returns before the allocator is even looked at.
  void Free(void* block) {
    if (block != nullptr) GetOrCreate()->Free(block);
  }
  // Creates the allocator even for a null block.
  void FreeCreating(void* block) {
    Allocator* allocator = GetOrCreate();
    if (block != nullptr) allocator->Free(block);
  }
  // The size itself until the allocator exists; never creates it.
  uint64 RoundedBlockSize(uint64 size, uint32 alignment) const {
    Allocator* allocator = Get();
    return allocator != nullptr ? allocator->RoundedBlockSize(size, alignment) : size;
  }
  uint64 RoundedBlockSizeCreating(uint64 size, uint32 alignment) {
    return GetOrCreate()->RoundedBlockSize(size, alignment);
  }
  // 0 when the allocator cannot tell.
  uint64 BlockSizeOf(void* block) {
    uint64 size = 0;
    return GetOrCreate()->BlockSizeOf(block, &size) ? size : 0;
  }
  void ReleaseUnused(bool flag) { GetOrCreate()->ReleaseUnused(flag); }
  void OnThreadStart() { GetOrCreate()->OnThreadStart(); }
  // Never creates the allocator.
  void OnTaskCompleted() {
    if (Allocator* allocator = Get()) allocator->OnTaskCompleted();
  }

  // Stores the allocator as the outermost layer, as it stands (creation is not run, nothing
  // is wrapped). The caller keeps every earlier layer alive.
  void Store(Allocator* allocator) {
    KEEL_CHECK_MSG(allocator != nullptr, "storing no allocator");
    Publish(allocator);
  }

  // Puts a proxy outside the current allocator: build(inner) makes it on the C runtime heap
  // around `inner`; when another thread changed the pointer meanwhile, the proxy is deleted
  // and built again around the new one. Never fails; returns the proxy in place.
  template <typename Build>
  Allocator* InstallProxy(Build&& build) {
    for (;;) {
      Allocator* expected = Get();
      KEEL_CHECK_MSG(expected != nullptr, "a proxy needs an allocator to go around");
      Allocator* proxy = build(expected);
      KEEL_CHECK_MSG(proxy != nullptr, "no room for the allocator proxy");
      if (allocator_.compare_exchange_strong(expected, proxy, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
        return proxy;
      }
      delete proxy;
    }
  }

 private:
  void Publish(Allocator* layer) { allocator_.store(layer, std::memory_order_release); }
  void BuildLayers();

  std::atomic<Allocator*> allocator_{nullptr};
  // The thread making the base allocator, 0 when none is.
  std::atomic<uint32> baseBuilder_{0};
  std::once_flag created_;
  BaseFactory createBase_;
};

}  // namespace keel::internal
