// BlockReadScheduler: the pool set of the read service (its block buffers, recent-block cache
// and decompression scratch records), carved from the block pool settings when it starts.
#pragma once

#include "keel/memory/block_buffer_pool.h"
#include "keel/memory/recent_block_cache.h"
#include "keel/platform/types.h"

namespace keel {

// Also met as RequestNode. A record starts empty; its user grows the data and leaves it for
// the next one.
struct ChunkScratchBuffer {
  ChunkScratchBuffer* next;
  uint64 capacity;
  uint8* data;
};

// The pool set of the read-request dispatcher. What the dispatcher does with it (planning
// block reads, its I/O thread) is the dispatcher's; this holds the memory that Start carves.
class BlockReadScheduler {
 public:
  BlockReadScheduler() = default;
  BlockReadScheduler(const BlockReadScheduler&) = delete;
  BlockReadScheduler& operator=(const BlockReadScheduler&) = delete;
  virtual ~BlockReadScheduler();

  // Once, before the service's threads run: the read block size from readBlockKilobytes, the
  // block-buffer pool and the recent-block cache in blocks of that size, and the scratch
  // records. (The I/O thread it then starts comes with the read loop it runs.)
  void Start();

  int64 readBlockSize = 0;
  RecentBlockCache recentBlocks;
  BlockBufferPool blockBuffers;
  ChunkScratchBuffer* freeScratch = nullptr;
};

}  // namespace keel
