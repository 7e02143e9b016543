#include "keel/memory/internal/allocator_slot.h"

#include <algorithm>
#include <atomic>

#include "keel/base/thread_id.h"
#include "keel/base/virtual_memory.h"
#include "keel/memory/locked_allocator.h"
#include "keel/memory/out_of_memory.h"
#include "keel/memory/thread_bound_arena.h"

namespace keel::internal {
namespace {

constexpr int32 kMaxStartLayers = 4;
// Constant-initialised, so registrations made before any dynamic initialiser runs are kept.
constinit std::atomic<GlobalAllocatorSlot::StartLayer> startLayers[kMaxStartLayers] = {};
constinit std::atomic<int32> startLayerCount{0};

}  // namespace

bool GlobalAllocatorSlot::AddStartLayer(StartLayer layer) {
  const int32 at = startLayerCount.fetch_add(1, std::memory_order_acq_rel);
  if (at >= kMaxStartLayers) return false;
  startLayers[at].store(layer, std::memory_order_release);
  return true;
}

Allocator* GlobalAllocatorSlot::Create() {
  KEEL_CHECK_MSG(baseBuilder_.load(std::memory_order_acquire) != CurrentThreadId(),
                 "the base allocator allocates through the global allocator while it is being created");
  std::call_once(created_, [this] { BuildLayers(); });
  return Get();
}

// Each layer is published as soon as it is complete and before the next is built, so what the
// next layer allocates while it is built goes through the layers in place and never comes back
// here.
void GlobalAllocatorSlot::BuildLayers() {
  // Read once here so that the platform constants are cached before any allocator asks.
  PlatformMemoryFigures figures;
  QueryPlatformMemoryFigures(&figures);

  // Until the base is published a request through the slot would come back here.
  struct BuilderMark {
    std::atomic<uint32>& builder;
    ~BuilderMark() { builder.store(0, std::memory_order_release); }
  };
  baseBuilder_.store(CurrentThreadId(), std::memory_order_release);
  Allocator* base = nullptr;
  {
    BuilderMark mark{baseBuilder_};
    base = createBase_();
  }
  KEEL_CHECK_MSG(base != nullptr, "no base allocator");
  Publish(base);

  // Built at every creation, whatever the base: its memory is reserved now, before the
  // program's threads start. Its user sets the owner thread later.
  ArenaAllocatorThreadBound::Get(base);

  if (!base->HandlesOwnLocking()) {
    // The wrapper lives on the C runtime heap. Without it the base allocator would be called
    // from several threads at once, so no room for it is fatal.
    LockedAllocator* locked = new LockedAllocator(base);
    if (locked == nullptr) {
      // Returns only when the report itself failed here; the base then stays the outer layer.
      OutOfMemoryReport(sizeof(LockedAllocator), alignof(LockedAllocator));
      return;
    }
    Publish(locked);
  }

  // Each start layer is built around the layers in place and reserves what it needs through them.
  const int32 layers = std::min(startLayerCount.load(std::memory_order_acquire), kMaxStartLayers);
  for (int32 i = 0; i < layers; ++i) {
    StartLayer layer = startLayers[i].load(std::memory_order_acquire);
    if (layer == nullptr) continue;
    Allocator* outer = layer(Get());
    if (outer != nullptr && outer != Get()) Publish(outer);
  }
}

}  // namespace keel::internal
