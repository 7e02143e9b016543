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
  // The I/O thread, with this scheduler as its body, is created here once thread objects exist.
}

}  // namespace keel
