#include "keel/memory/crt_heap.h"

#include <cstdlib>
#include <cstring>

#include "keel/platform/check.h"

namespace keel {
namespace {

struct BlockHeader {
  uint64 requestedSize;
  void* rawBlock;
};
static_assert(sizeof(BlockHeader) == 16);

BlockHeader* HeaderOf(const void* block) {
  return const_cast<BlockHeader*>(static_cast<const BlockHeader*>(block)) - 1;
}

}  // namespace

void* CrtMalloc(uint64 size) { return std::malloc(size); }

void CrtFree(void* block) { std::free(block); }

void* CrtAlignedAlloc(uint64 size, uint32 alignment) {
  KEEL_CHECK_MSG(alignment != 0 && (alignment & (alignment - 1)) == 0,
                 "alignment must be a power of two");
  // The raw request is size + header + alignment; a size that would wrap is refused.
  if (size > ~uint64{0} - sizeof(BlockHeader) - alignment) return nullptr;
  uint8* raw = static_cast<uint8*>(std::malloc(size + sizeof(BlockHeader) + alignment));
  if (raw == nullptr) return nullptr;
  // Rounding (raw + alignment + 15) down leaves at least 16 bytes for the header in front.
  const uint64 start = (reinterpret_cast<uint64>(raw) + alignment + sizeof(BlockHeader) - 1) &
                       ~(uint64{alignment} - 1);
  void* block = reinterpret_cast<void*>(start);
  BlockHeader* header = HeaderOf(block);
  header->requestedSize = size;
  header->rawBlock = raw;
  return block;
}

void* CrtAlignedRealloc(void* block, uint64 size, uint32 alignment) {
  if (block == nullptr) return CrtAlignedAlloc(size, alignment);
  if (size == 0) {
    CrtAlignedFree(block);
    return nullptr;
  }
  void* grown = CrtAlignedAlloc(size, alignment);
  if (grown == nullptr) return nullptr;
  const uint64 oldSize = HeaderOf(block)->requestedSize;
  std::memcpy(grown, block, size < oldSize ? size : oldSize);
  CrtAlignedFree(block);
  return grown;
}

void CrtAlignedFree(void* block) {
  if (block != nullptr) std::free(HeaderOf(block)->rawBlock);
}

uint64 CrtAlignedSize(const void* block) { return HeaderOf(block)->requestedSize; }

}  // namespace keel
