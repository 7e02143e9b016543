#include "keel/memory/block_buffer_pool.h"

#include "keel/memory/memory_front_end.h"
#include "keel/platform/check.h"

namespace keel {

BlockBufferPool::~BlockBufferPool() {
  while (Node* node = freeBlocks) {
    freeBlocks = node->next;
    delete node;
  }
  MemoryFree(storage);
}

void BlockBufferPool::Initialize(uint64 totalBytes, uint64 blockBytes, uint32 alignment) {
  KEEL_CHECK_MSG(blockBytes > 0, "block buffers of 0 bytes");
  KEEL_CHECK_MSG(storage == nullptr && freeBlocks == nullptr, "block buffer pool carved twice");
  const uint64 count = totalBytes / blockBytes;
  if (count == 0) return;
  storage = static_cast<uint8*>(MemoryAlloc(count * blockBytes, alignment));
  for (uint64 i = 0; i < count; ++i) freeBlocks = new Node{freeBlocks, storage + i * blockBytes};
}

}  // namespace keel
