// LockFreeLinkList: an unordered last-in-first-out list of pool links whose head word (first
// index and change counter) sits alone on a cache line. A zero-filled list is empty.
#pragma once

#include <atomic>

#include "keel/base/types.h"

namespace keel {

class LockFreeLinkList {
 public:
  constexpr LockFreeLinkList() = default;
  LockFreeLinkList(const LockFreeLinkList&) = delete;
  LockFreeLinkList& operator=(const LockFreeLinkList&) = delete;

  // Removes the most recently pushed link and returns its index (0 when empty); the caller
  // owns the link, whose nextIndex is cleared.
  uint32 PopIndex();
  // PopIndex, then the link's payload; the link is freed. Null when empty.
  void* Pop();
  // Takes a new link for the payload and pushes it.
  void Push(void* payload);
  // Pushes a link the caller owns; its payload stays.
  void PushIndex(uint32 index);

 private:
  alignas(64) std::atomic<uint64> head_{0};
  [[maybe_unused]] char padding_[64 - sizeof(std::atomic<uint64>)] = {};
};
static_assert(sizeof(LockFreeLinkList) == 64);

// A lock-free list of free memory blocks (the payloads) with two counters kept by its users:
// blocks handed out and blocks held in the list. Destroying it frees the held blocks.
struct CountedBlockFreeList {
  LockFreeLinkList freeBlocks;
  std::atomic<int32> outstanding{0};
  std::atomic<int32> cached{0};

  CountedBlockFreeList() = default;
  CountedBlockFreeList(const CountedBlockFreeList&) = delete;
  CountedBlockFreeList& operator=(const CountedBlockFreeList&) = delete;
  // Every block must be back (outstanding 0: a checked error otherwise). Pops and frees the
  // held blocks, stopping at a null payload.
  ~CountedBlockFreeList() { DrainAndFreePayloads(); }
  void DrainAndFreePayloads();
};

}  // namespace keel
