#include "keel/memory/platform_base_allocator.h"

#include <atomic>

#include "keel/memory/heap_allocators.h"

namespace keel {
namespace {

constinit std::atomic<PlatformBaseAllocatorFactory> g_factory{nullptr};

}  // namespace

void SetPlatformBaseAllocatorFactory(PlatformBaseAllocatorFactory factory) {
  g_factory.store(factory, std::memory_order_release);
}

Allocator* CreatePlatformBaseAllocator() {
  if (PlatformBaseAllocatorFactory factory = g_factory.load(std::memory_order_acquire)) {
    if (Allocator* base = factory()) return base;
  }
  return CreateCrtHeapAllocator();
}

}  // namespace keel
