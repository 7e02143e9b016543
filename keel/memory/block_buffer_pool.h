// BlockBufferPool: fixed-size buffers for block reads, cut from one allocation at start and
// kept on a free list of nodes.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Also met as the read-block FixedSizeBlockPool and BlockCachePool. The read service takes and
// gives back buffers through the list; the pool gives the buffers and nodes back when it is
// destroyed, by which time every node must be back on the list.
class BlockBufferPool {
 public:
  struct Node {
    Node* next;
    uint8* block;
  };

  BlockBufferPool() = default;
  BlockBufferPool(const BlockBufferPool&) = delete;
  BlockBufferPool& operator=(const BlockBufferPool&) = delete;
  ~BlockBufferPool();

  static constexpr uint64 kMinimumBuffers = 2;

  // Once: totalBytes / blockBytes buffers of blockBytes (at least kMinimumBuffers, logged
  // when the size asked for holds fewer) from one MemoryAlloc aligned by alignment (0: the
  // allocator's default), each on a node pushed at the front of the free list, so the last
  // buffer comes first.
  void Initialize(uint64 totalBytes, uint64 blockBytes, uint32 alignment);

  uint8* storage = nullptr;
  uint64 bufferCount = 0;  // 0 until carved
  Node* freeBlocks = nullptr;
};

}  // namespace keel
