#include "keel/memory/platform_base_allocator.h"

#include <atomic>

#include "keel/base/standard_error.h"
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
    // Straight to standard error: the log would allocate through the allocator being made.
    static constexpr char8 kFallback[] =
        "Memory: the pooled base allocator got no address space; the C runtime heap serves the process.\n";
    WriteStandardError(kFallback, sizeof(kFallback) - 1);
  }
  return CreateCrtHeapAllocator();
}

}  // namespace keel
