#include "keel/memory/block_buffer_pool.h"

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/memory/memory_front_end.h"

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
  uint64 count = totalBytes / blockBytes;
  // With fewer than two buffers a read that spans two blocks, or one that waits while the
  // other is being finished, would wait for ever.
  if (count < kMinimumBuffers) {
    KEEL_LOG(MemoryLog, kLogLevelWarning,
             u"The block buffer pool of %llu bytes holds fewer than %d blocks of %llu bytes; it "
             u"keeps %d.",
             static_cast<unsigned long long>(totalBytes), int(kMinimumBuffers),
             static_cast<unsigned long long>(blockBytes), int(kMinimumBuffers));
    count = kMinimumBuffers;
  }
  bufferCount = count;
  storage = static_cast<uint8*>(MemoryAlloc(count * blockBytes, alignment));
  for (uint64 i = 0; i < count; ++i) freeBlocks = new Node{freeBlocks, storage + i * blockBytes};
}

}  // namespace keel
