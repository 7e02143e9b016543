// The heap allocators: CrtHeapAllocator over the C runtime heap with its own alignment header,
// and AlignedHeapAllocatorA and AlignedHeapAllocatorB over an aligned heap of the platform.
#pragma once

#include <atomic>

#include "keel/base/c_runtime_heap.h"
#include "keel/memory/allocator.h"

namespace keel {

// The largest single request the heap allocators accept; 0 means no limit. A request above a
// non-zero limit fails at once (null, or the out-of-memory report for the reporting forms).
extern std::atomic<uint64> MaxSingleAllocationBytes;

// Blocks carry a 16-byte header {requested size; C runtime block} in front of them. Safe for
// concurrent use, as the C runtime heap is.
class CrtHeapAllocator : public Allocator {
 public:
  // Where the platform has a low-fragmentation mode for the C runtime heap, this switches it
  // on. glibc has no such switch (its bins and per-thread caches are always on).
  constexpr CrtHeapAllocator() = default;

  void* Allocate(uint64 size, uint32 alignment) override;
  void* TryAllocate(uint64 size, uint32 alignment) override;
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override;
  void* TryReallocate(void* block, uint64 newSize, uint32 alignment) override;
  void Free(void* block) override;
  bool BlockSizeOf(void* block, uint64* outSize) override;
  bool HandlesOwnLocking() override { return true; }
  bool CheckHeap() override;
  const char16* DisplayName() override { return u"CrtHeapAllocator"; }
};

// A new CrtHeapAllocator on the C runtime heap; null when the heap refuses.
CrtHeapAllocator* CreateCrtHeapAllocator();

// The size a block of the 16-byte header layout records in front of it, cut to 32 bits; 0 for
// null. CrtHeapAllocator's blocks and the class blocks of ArenaAllocatorThreadBound have that
// layout. It reads the header without asking whose block it is: the caller must know.
uint32 BlockSizeBefore(const void* block);

// The process's own CrtHeapAllocator, ready before any start-up code runs, for memory that must
// not go through the global allocator.
CrtHeapAllocator& ProcessCrtHeapAllocator();

// Allocation callbacks for a component that takes its memory through three functions; these
// forward to ProcessCrtHeapAllocator (the reporting forms).
struct AllocationCallbacks {
  void* (*allocate)(uint64 size, uint32 alignment);
  void* (*reallocate)(void* block, uint64 newSize, uint32 alignment);
  void (*free)(void* block);
};
extern const AllocationCallbacks CrtHeapAllocationCallbacks;

// Allocation hooks for a component that passes a context first (ignored here) and may take its
// blocks either from ProcessCrtHeapAllocator (the dedicated entries, reporting out of memory
// for a failed non-zero request) or from the global allocator. A block goes back through the
// free entry of its side: freeDedicated, or MemoryFreeSecond for global blocks. Both size
// entries answer 0 for null; the global one also when its allocator cannot tell.
struct AllocationHooks {
  void* (*allocateDedicated)(void* context, uint64 size, uint32 alignment);
  void* (*allocateGlobal)(void* context, uint64 size, uint32 alignment);
  uint64 (*sizeDedicated)(void* context, void* block);
  uint64 (*sizeGlobal)(void* context, void* block);
  void (*freeDedicated)(void* context, void* block);
};
extern const AllocationHooks ProcessAllocationHooks;
// MemoryFree in the hooks' shape.
void MemoryFreeSecond(void* context, void* block);

// A process-wide hook asked before FreeWithHook frees a block: when query answers true for the
// slot, release runs with the slot while the block is still alive (a tracker forgets it).
struct FreeHook {
  bool (*query)(void* context, void** slot);
  void (*release)(void* context, void** slot);
  void* context;
};
// Installs the hook (null removes it); the hook must outlive its use. Returns the previous one.
const FreeHook* SetProcessFreeHook(const FreeHook* hook);
// Asks the installed hook (releasing through it when it answers yes), then frees the block in
// the slot with MemoryFree and clears the slot. A null slot or block is only offered to the hook.
void FreeWithHook(void** slot);

// The two aligned heap allocators share everything but one point: for a reallocation to size
// 0, A frees the block itself while B hands the zero size to its heap like any other size.
class AlignedHeapAllocator : public Allocator {
 public:
  void* Allocate(uint64 size, uint32 alignment) override;
  void* TryAllocate(uint64 size, uint32 alignment) override;
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override;
  void* TryReallocate(void* block, uint64 newSize, uint32 alignment) override;
  void Free(void* block) override;
  bool BlockSizeOf(void* block, uint64* outSize) override;
  bool HandlesOwnLocking() override { return true; }

 protected:
  constexpr AlignedHeapAllocator(const AlignedHeapRoutines& heap, bool freesOnZeroSize)
      : heap_(heap), freesOnZeroSize_(freesOnZeroSize) {}

 private:
  void* ReallocateBlock(void* block, uint64 newSize, uint32 alignment);

  const AlignedHeapRoutines& heap_;
  bool freesOnZeroSize_;
};

class AlignedHeapAllocatorA : public AlignedHeapAllocator {
 public:
  explicit AlignedHeapAllocatorA(const AlignedHeapRoutines& heap = CRuntimeAlignedHeap())
      : AlignedHeapAllocator(heap, true) {}
  const char16* DisplayName() override { return u"AlignedHeapAllocatorA"; }
};

class AlignedHeapAllocatorB : public AlignedHeapAllocator {
 public:
  explicit AlignedHeapAllocatorB(const AlignedHeapRoutines& heap = CRuntimeAlignedHeap())
      : AlignedHeapAllocator(heap, false) {}
  const char16* DisplayName() override { return u"AlignedHeapAllocatorB"; }
};

}  // namespace keel
