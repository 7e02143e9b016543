#include "keel/memory/memory_front_end.h"

#include <cstdlib>
#include <cstring>

// A first form over the C runtime heap; the global allocator with its layers replaces it.
namespace keel {
namespace {
constexpr uint32 kDefaultAlignment = 16;
}

void* MemoryAlloc(uint64 size, uint32 alignment) {
  if (alignment <= kDefaultAlignment) return std::malloc(size == 0 ? 1 : size);
  void* block = nullptr;
  if (posix_memalign(&block, alignment, size == 0 ? 1 : size) != 0) return nullptr;
  return block;
}

void* MemoryRealloc(void* block, uint64 newSize, uint32 alignment) {
  if (block == nullptr) return MemoryAlloc(newSize, alignment);
  if (newSize == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, newSize);
}

void MemoryFree(void* block) { std::free(block); }

uint64 MemoryRoundedBlockSize(uint64 size, uint32) { return size; }

}  // namespace keel
