// RequestNodePool: fixed-size nodes of the read service (requests and request groups) carved
// 4,096 at a time and given back to the allocator only when the whole pool is idle.
#pragma once

#include <new>
#include <utility>

#include "keel/memory/memory_front_end.h"
#include "keel/base/check.h"
#include "keel/base/lock.h"
#include "keel/base/types.h"

namespace keel {

// A block holds kNodesPerBlock nodes followed by the link to the next block. Nodes are handed
// out highest address first within a block; freed nodes are reused before a new block is
// carved. Every member takes the pool's lock.
template <typename T>
class RequestNodePool {
 public:
  static constexpr int32 kNodesPerBlock = 4096;

  RequestNodePool() = default;
  RequestNodePool(const RequestNodePool&) = delete;
  RequestNodePool& operator=(const RequestNodePool&) = delete;
  // Every node must be back (checked).
  ~RequestNodePool() {
    KEEL_CHECK_MSG(inUse_ == 0, "a request node pool destroyed while nodes are in use");
    FreeBlocks();
  }

  template <typename... Args>
  T* Allocate(Args&&... args) {
    void* memory;
    {
      ScopedLock hold(lock_);
      if (freeList_ == nullptr) Carve();
      FreeNode* node = freeList_;
      freeList_ = node->next;
      ++inUse_;
      memory = node;
    }
    return ::new (memory) T(std::forward<Args>(args)...);
  }

  void Free(T* node) {
    node->~T();
    ScopedLock hold(lock_);
    KEEL_CHECK_MSG(inUse_ > 0, "a request node freed twice");
    FreeNode* free = reinterpret_cast<FreeNode*>(node);
    free->next = freeList_;
    freeList_ = free;
    --inUse_;
  }

  // Frees every block when no node is in use; false (nothing freed) otherwise.
  bool ReleaseIdleBlocks() {
    ScopedLock hold(lock_);
    if (inUse_ != 0) return false;
    FreeBlocks();
    return true;
  }

  int32 InUse() {
    ScopedLock hold(lock_);
    return inUse_;
  }
  int32 BlockCount() {
    ScopedLock hold(lock_);
    int32 count = 0;
    for (Block* block = blocks_; block != nullptr; block = block->next) ++count;
    return count;
  }

 private:
  union FreeNode {
    FreeNode* next;
    alignas(T) unsigned char bytes[sizeof(T)];
  };
  struct Block {
    FreeNode nodes[kNodesPerBlock];
    Block* next;
  };

  void Carve() {
    Block* block = static_cast<Block*>(MemoryAlloc(sizeof(Block), alignof(Block)));
    block->next = blocks_;
    blocks_ = block;
    // Pushed in address order, so the highest node comes off first.
    for (int32 i = 0; i < kNodesPerBlock; ++i) {
      block->nodes[i].next = freeList_;
      freeList_ = &block->nodes[i];
    }
  }

  void FreeBlocks() {
    while (Block* block = blocks_) {
      blocks_ = block->next;
      MemoryFree(block);
    }
    freeList_ = nullptr;
  }

  Block* blocks_ = nullptr;
  FreeNode* freeList_ = nullptr;
  int32 inUse_ = 0;
  Lock lock_;
};

}  // namespace keel
