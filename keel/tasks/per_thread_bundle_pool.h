// PerThreadBundlePool: fixed-size memory blocks handed out from per-thread bundles of 32, with
// whole bundles exchanged between threads through a lock-free list. Blocks are never freed.
#pragma once

#include <atomic>

#include "keel/base/types.h"
#include "keel/memory/lock_free_link_list.h"

namespace keel {

class PerThreadBundlePool {
 public:
  static constexpr int32 kBundleSize = 32;

  // Blocks of blockSize bytes (at least 16: a bundle keeps its chain and count in its blocks),
  // each on a boundary of alignment bytes (0: the allocator's default; otherwise a power of
  // two that divides blockSize). A pool is process-wide: it must outlive every thread that
  // takes blocks from it.
  explicit PerThreadBundlePool(uint32 blockSize, uint32 alignment = 0);
  PerThreadBundlePool(const PerThreadBundlePool&) = delete;
  PerThreadBundlePool& operator=(const PerThreadBundlePool&) = delete;

  // An uninitialised block; the caller initialises it.
  void* Take();
  void GiveBack(void* block);

 private:
  struct BundleCache;
  BundleCache* ThreadCache();
  void PushBundle(void* first, int32 count);
  void* NewBundle();
  static void ReturnCache(void* cache);

  uint32 blockSize_;
  uint32 alignment_;
  uint32 slot_;
  // The pool's place among the first pools made, whose thread caches are also kept in one
  // thread-local array (-1: a later pool, found through its slot alone).
  int32 fastIndex_;
  // Payload: the first block of a bundle.
  LockFreeLinkList fullBundles_;
};

}  // namespace keel
