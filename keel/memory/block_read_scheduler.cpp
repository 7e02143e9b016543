#include "keel/memory/block_read_scheduler.h"

#include "keel/memory/block_pool_settings.h"
#include "keel/memory/memory_front_end.h"

namespace keel {

BlockReadScheduler::~BlockReadScheduler() {
  while (ChunkScratchBuffer* scratch = freeScratch) {
    freeScratch = scratch->next;
    MemoryFree(scratch->data);
    delete scratch;
  }
}

void BlockReadScheduler::Start() {
  readBlockSize = ReadBlockBytes();
  const uint64 blockBytes = static_cast<uint64>(readBlockSize);
  blockBuffers.Initialize(static_cast<uint64>(BlockBufferPoolBytes()), blockBytes,
                          BlockBufferPoolAlignment());
  recentBlocks.Initialize(static_cast<uint64>(RecentBlockCacheBytes()), blockBytes);
  for (int32 i = ChunkScratchBufferCount(); i > 0; --i) {
    freeScratch = new ChunkScratchBuffer{freeScratch, 0, nullptr};
  }
  // Step 5, the I/O thread (ThreadObject::Create with this scheduler as its runnable), comes
  // with the scheduler's read loop and its wake and stop events, which are the dispatcher's.
}

}  // namespace keel
