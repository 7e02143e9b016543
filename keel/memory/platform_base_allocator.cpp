#include "keel/memory/platform_base_allocator.h"

#include <atomic>

#include "keel/base/standard_error.h"
#include "keel/memory/heap_allocators.h"

namespace keel {

#if KEEL_POOLED_BASE
// The pooled allocators make it, a floor above in this same library. It is named here, in a
// constant initialiser, because no start-up initialiser of this library is sure to run first:
// another library that the program loads may allocate from its own initialisers, and the first
// allocation chooses the base for the life of the process.
Allocator* CreatePooledBaseAllocator();
#endif

namespace {

#if KEEL_POOLED_BASE
constinit std::atomic<PlatformBaseAllocatorFactory> g_factory{&CreatePooledBaseAllocator};
#else
constinit std::atomic<PlatformBaseAllocatorFactory> g_factory{nullptr};
#endif

}  // namespace

void SetPlatformBaseAllocatorFactory(PlatformBaseAllocatorFactory factory) {
  g_factory.store(factory, std::memory_order_release);
}

Allocator* CreatePlatformBaseAllocator() {
  if (PlatformBaseAllocatorFactory factory = g_factory.load(std::memory_order_acquire)) {
    if (Allocator* base = factory()) return base;
    // Straight to standard error: the log would allocate through the allocator being made.
    static constexpr char8 kFallback[] =
        "Memory: the pooled base allocator got no address space; the C runtime heap serves the process.\n";
    WriteStandardError(kFallback, sizeof(kFallback) - 1);
  }
  return CreateCrtHeapAllocator();
}

}  // namespace keel
