/*
 * Puts two kinds of heap allocator behind one sequence: a request is tested against the size
 * limit, its alignment is raised to a default, the heap is asked, and the reporting forms turn a
 * null result for a non-zero size into the out-of-memory report. The Try forms go the same way but
 * leave the null to their caller. The callback table and the dedicated hooks lead to one
 * constant-initialised CrtHeapAllocator, while the global hooks lead to the memory front end. The
 * size limit and the free hook are process-wide atomics that may change while other threads
 * allocate and free.
 */
#include "keel/memory/heap_allocators.h"

#include <atomic>
#include <new>

#include "keel/base/check.h"
#include "keel/memory/crt_heap.h"
#include "keel/memory/internal/crt_block_header.h"
#include "keel/memory/internal/heap_check.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/out_of_memory.h"

namespace keel {

std::atomic<uint64> MaxSingleAllocationBytes{0};

namespace {

// Constant-initialised, so that it serves even code that runs before the library's own
// initialisers; its destructor has nothing to release.
constinit CrtHeapAllocator g_processCrtHeap;

void* CallbackAllocate(uint64 size, uint32 alignment) {
  return g_processCrtHeap.Allocate(size, alignment);
}
void* CallbackReallocate(void* block, uint64 newSize, uint32 alignment) {
  return g_processCrtHeap.Reallocate(block, newSize, alignment);
}
void CallbackFree(void* block) { g_processCrtHeap.Free(block); }

bool AboveSizeLimit(uint64 size) {
  // Relaxed order is enough, as the limit is a lone number that publishes no other data.
  const uint64 limit = MaxSingleAllocationBytes.load(std::memory_order_relaxed);
  return limit != 0 && size > limit;
}

// 16 for blocks of at least 16 bytes, else 8; a smaller requested alignment (0 included) is
// raised to it.
uint32 EffectiveAlignment(uint64 size, uint32 alignment) {
  // Clearing the lowest set bit leaves zero for a power of two, and also for 0, which passes and
  // takes the fallback below. 24 fails, since 24 & 23 is 16.
  KEEL_CHECK_MSG((alignment & (alignment - 1)) == 0, "alignment must be a power of two");
  const uint32 fallback = size >= 16 ? 16 : 8;
  // 10 bytes with alignment 0 get 8, 100 bytes with alignment 8 get 16, and 32 bytes with
  // alignment 64 keep 64.
  return alignment < fallback ? fallback : alignment;
}

[[gnu::always_inline]] inline void* CrtAllocate(uint64 size, uint32 alignment) {
  if (AboveSizeLimit(size)) return nullptr;
  return internal::AllocateWithHeader(size, EffectiveAlignment(size, alignment));
}

void* CrtReallocate(void* block, uint64 newSize, uint32 alignment) {
  // Refused before the block is touched, so the old block stays valid and still belongs to the
  // caller.
  if (AboveSizeLimit(newSize)) return nullptr;
  return CrtAlignedRealloc(block, newSize, EffectiveAlignment(newSize, alignment));
}

// A null result for a non-zero size is a failure; for size 0 it is the expected answer.
void* ReportIfFailed(void* result, uint64 size, uint32 alignment) {
  // If the report returns, the caller still receives the null result.
  if (result == nullptr && size != 0) OutOfMemoryReport(size, alignment);
  return result;
}

}  // namespace

CrtHeapAllocator& ProcessCrtHeapAllocator() { return g_processCrtHeap; }

const AllocationCallbacks CrtHeapAllocationCallbacks = {&CallbackAllocate, &CallbackReallocate,
                                                        &CallbackFree};

namespace {

void* HookAllocateDedicated(void*, uint64 size, uint32 alignment) {
  return g_processCrtHeap.Allocate(size, alignment);
}
void* HookAllocateGlobal(void*, uint64 size, uint32 alignment) {
  return MemoryAlloc(size, alignment);
}
uint64 HookSizeDedicated(void*, void* block) {
  uint64 size = 0;
  return g_processCrtHeap.BlockSizeOf(block, &size) ? size : 0;
}
uint64 HookSizeGlobal(void*, void* block) {
  return block != nullptr ? MemoryBlockSizeOf(block) : 0;
}
void HookFreeDedicated(void*, void* block) { g_processCrtHeap.Free(block); }

}  // namespace

const AllocationHooks ProcessAllocationHooks = {&HookAllocateDedicated, &HookAllocateGlobal,
                                                &HookSizeDedicated, &HookSizeGlobal,
                                                &HookFreeDedicated};

void MemoryFreeSecond(void*, void* block) { MemoryFree(block); }

namespace {
std::atomic<const FreeHook*> g_processFreeHook{nullptr};
}  // namespace

const FreeHook* SetProcessFreeHook(const FreeHook* hook) {
  // The release half publishes the new hook's fields to the acquire load in FreeWithHook; the
  // acquire half lets the caller read the hook it gets back.
  return g_processFreeHook.exchange(hook, std::memory_order_acq_rel);
}

void FreeWithHook(void** slot) {
  // Loaded once, so query and release come from the same hook even if another thread swaps it in
  // between.
  const FreeHook* hook = g_processFreeHook.load(std::memory_order_acquire);
  if (hook != nullptr && hook->query != nullptr && hook->query(hook->context, slot) &&
      hook->release != nullptr) {
    hook->release(hook->context, slot);
  }
  // Tested only after the hook has run, because a null slot is offered to the hook too.
  if (slot == nullptr) return;
  // The slot is read again here, so if the hook changed it, the new value is what gets freed.
  MemoryFree(*slot);
  *slot = nullptr;
}

namespace internal {

bool AnswerHeapCheck(CRuntimeHeapState state) {
  switch (state) {
    case CRuntimeHeapState::kOk:
      return true;
    case CRuntimeHeapState::kEmpty:
      KEEL_CHECK_MSG(false, "heap check: the heap is empty");
      break;
    case CRuntimeHeapState::kBadBegin:
      KEEL_CHECK_MSG(false, "heap check: bad start of heap");
      break;
    case CRuntimeHeapState::kBadNode:
      KEEL_CHECK_MSG(false, "heap check: bad heap node");
      break;
    case CRuntimeHeapState::kBadPointer:
      KEEL_CHECK_MSG(false, "heap check: bad pointer in heap");
      break;
    // Catches values outside the enumeration and puts the number in the message.
    default:
      KEEL_CHECKF(false, "heap check: unknown result %d", static_cast<int>(state));
      break;
  }
  return false;
}

}  // namespace internal

void* CrtHeapAllocator::Allocate(uint64 size, uint32 alignment) {
  return ReportIfFailed(CrtAllocate(size, alignment), size, alignment);
}

void* CrtHeapAllocator::TryAllocate(uint64 size, uint32 alignment) {
  return CrtAllocate(size, alignment);
}

void* CrtHeapAllocator::Reallocate(void* block, uint64 newSize, uint32 alignment) {
  return ReportIfFailed(CrtReallocate(block, newSize, alignment), newSize, alignment);
}

void* CrtHeapAllocator::TryReallocate(void* block, uint64 newSize, uint32 alignment) {
  return CrtReallocate(block, newSize, alignment);
}

void CrtHeapAllocator::Free(void* block) { internal::FreeWithHeader(block); }

bool CrtHeapAllocator::BlockSizeOf(void* block, uint64* outSize) {
  // A null block leaves outSize unwritten, so callers must look at the result first.
  if (block == nullptr) return false;
  *outSize = internal::HeaderOf(block)->requestedSize;
  return true;
}

bool CrtHeapAllocator::CheckHeap() { return internal::AnswerHeapCheck(CheckCRuntimeHeap()); }

CrtHeapAllocator* CreateCrtHeapAllocator() { return new CrtHeapAllocator(); }

uint32 BlockSizeBefore(const void* block) {
  if (block == nullptr) return 0;
  return static_cast<uint32>(internal::HeaderOf(block)->requestedSize);
}

void* AlignedHeapAllocator::Allocate(uint64 size, uint32 alignment) {
  // Goes through the virtual TryAllocate, so a subclass that overrides it changes this form as
  // well.
  return ReportIfFailed(TryAllocate(size, alignment), size, alignment);
}

void* AlignedHeapAllocator::TryAllocate(uint64 size, uint32 alignment) {
  if (AboveSizeLimit(size)) return nullptr;
  return heap_.allocate(size, EffectiveAlignment(size, alignment));
}

void* AlignedHeapAllocator::Reallocate(void* block, uint64 newSize, uint32 alignment) {
  return ReportIfFailed(ReallocateBlock(block, newSize, alignment), newSize, alignment);
}

void* AlignedHeapAllocator::TryReallocate(void* block, uint64 newSize, uint32 alignment) {
  return ReallocateBlock(block, newSize, alignment);
}

void* AlignedHeapAllocator::ReallocateBlock(void* block, uint64 newSize, uint32 alignment) {
  if (AboveSizeLimit(newSize)) return nullptr;
  // The null returned here means success: the size is 0, so Reallocate does not report it. Without
  // the flag, size 0 goes on to the heap's own routines below.
  if (newSize == 0 && freesOnZeroSize_) {
    Free(block);
    return nullptr;
  }
  // Alignment 0 keeps the heap's own alignment; any other is raised to the default.
  if (alignment == 0) return heap_.reallocate(block, newSize);
  return heap_.reallocateAligned(block, newSize, EffectiveAlignment(newSize, alignment));
}

void AlignedHeapAllocator::Free(void* block) {
  if (block != nullptr) heap_.free(block);
}

// A null block goes to the heap's size routine like any other, and the answer is always true.
bool AlignedHeapAllocator::BlockSizeOf(void* block, uint64* outSize) {
  *outSize = heap_.blockSize(block);
  return true;
}

}  // namespace keel
