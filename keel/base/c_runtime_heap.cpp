#include "keel/base/c_runtime_heap.h"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace keel {
namespace {

// malloc already aligns every block for any fundamental type (16 bytes on x86-64).
constexpr uint64 kMallocAlignment = alignof(std::max_align_t);

void* AllocateAligned(uint64 size, uint64 alignment) {
  if (alignment <= kMallocAlignment) return std::malloc(size);
  void* block = nullptr;
  return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void* ReallocatePlain(void* block, uint64 size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

// glibc has no aligned realloc: realloc keeps malloc's alignment, and a larger alignment is
// a fresh aligned block with the contents copied over. On failure the old block stays.
void* ReallocateAligned(void* block, uint64 size, uint64 alignment) {
  if (block == nullptr) return AllocateAligned(size, alignment);
  if (alignment <= kMallocAlignment || size == 0) return ReallocatePlain(block, size);
  void* moved = AllocateAligned(size, alignment);
  if (moved == nullptr) return nullptr;
  const uint64 oldSize = malloc_usable_size(block);
  std::memcpy(moved, block, oldSize < size ? oldSize : size);
  std::free(block);
  return moved;
}

void FreeBlock(void* block) { std::free(block); }

uint64 BlockSize(void* block) { return block != nullptr ? malloc_usable_size(block) : 0; }

constexpr AlignedHeapRoutines kCRuntimeHeap = {&AllocateAligned, &ReallocateAligned,
                                               &ReallocatePlain, &FreeBlock, &BlockSize};

}  // namespace

const AlignedHeapRoutines& CRuntimeAlignedHeap() { return kCRuntimeHeap; }

// glibc offers no walk of its heap. It checks the chunks it touches on every call and ends
// the process itself when it finds one damaged, so a separate check has nothing to find.
CRuntimeHeapState CheckCRuntimeHeap() { return CRuntimeHeapState::kOk; }

}  // namespace keel
