// BlockCache: the process-wide store of file data in slots of 65,536-byte blocks, with the
// least-recently-used list of unpinned slots and the queue of finished file requests that
// wait to be deleted in batches.
#pragma once

#include <atomic>

#include "keel/containers/growable_array.h"
#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/tasks/completion_event.h"
#include "keel/memory/lock_free_link_list.h"

namespace keel {

class AsyncFileRequest;
class CachedFileReader;

// The number of slots of the cache, read once when it is made (default 512; clamped to
// 1..32,767, since the block memory is sized in 32 bits).
extern int32 blockCacheSlots;

// Slots that somebody uses are pinned; unpinned slots keep their block and wait in the list,
// from which the least recently released is reused first. The lock guards the slots and the
// block maps of every reader; the deletion queue is lock-free.
class BlockCache {
 public:
  static constexpr int32 kBlockBytes = 65536;
  static constexpr int32 kMaximumSlots = 32767;

  struct Slot {
    CachedFileReader* owner = nullptr;  // null when empty
    int32 blockIndex = -1;
    int32 next = 0;
    int32 prev = 0;
    int32 pinCount = 0;
    uint8 failed = 0;  // the block's last read failed: its bytes are not the file's
  };

  // The process-wide cache, made on first use with blockCacheSlots slots.
  static BlockCache& Get();
  // Whether it has been made (and not destroyed yet).
  static bool Exists();
  // Drains and frees the process-wide cache: every reader must be gone.
  static void DestroyGlobal();

  // The console command blockCache.Flush flushes the process-wide cache.
  explicit BlockCache(int32 numSlots);
  ~BlockCache();
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  // The cache lock is held around all of these except where noted.
  // Hands out the least recently used slot for the reader's block, pinned once; the block it
  // held is forgotten by its owner. A free slot must exist (checked).
  int32 AcquireSlot(CachedFileReader* reader, int32 blockIndex);
  int32 PinSlot(int32 slot);
  // The last unpin puts the slot at the tail of the list, keeping its block. Unpinning a
  // slot that is not pinned is a checked error.
  void UnpinSlot(int32 slot);
  // Without the lock: the caller's pin keeps the slot stable.
  bool IsSlotPinned(int32 slot) const { return slots_[slot + 1].pinCount > 0; }
  uint8* GetBlockMemory(int32 slot) const;
  bool IsSlotFailed(int32 slot) const { return slots_[slot + 1].failed != 0; }
  void MarkSlotFailed(int32 slot) { slots_[slot + 1].failed = 1; }
  // The slot keeps its pins but holds no reader's block any more.
  void DetachSlot(int32 slot) {
    slots_[slot + 1].owner = nullptr;
    slots_[slot + 1].blockIndex = -1;
  }
  const Slot& SlotRecord(int32 slot) const { return slots_[slot + 1]; }
  int32 FreeSlots() const { return freeSlots_; }
  int32 NumSlots() const { return numSlots_; }
  int64 GetSizeInBytes() const { return int64(numSlots_) * kBlockBytes; }

  // Takes the lock: drops the unpinned blocks of the reader (of all readers for null) to the
  // head of the list; true when none of its blocks was pinned.
  bool EvictBlocks(CachedFileReader* reader);
  static bool EvictAll() { return Get().EvictBlocks(nullptr); }

  // Lock-free: queues a finished request for deletion; every 32nd starts a deletion task when
  // the task scheduler runs (without one, requests wait for the next drain).
  void QueueRequestForDeletion(AsyncFileRequest* request);
  // Deletes every queued request, waiting for those not finished yet.
  void DeleteQueuedRequests();
  int32 DeletionCount() const { return deletionCount_.load(std::memory_order_relaxed); }
  int32 QueuedForDeletion() const { return queued_.load(std::memory_order_relaxed); }

  // Unpins the slots once every prerequisite has completed; the event returned (with a
  // reference for the caller) completes after that.
  CompletionEvent* LaunchSlotRelease(GrowableArray<int32>&& slots,
                                     const CompletionEventArray& prerequisites);

  Lock lock;

 private:
  void Unlink(int32 record);
  void ForgetOwnerBlock(Slot& record);

  int32 numSlots_;
  uint8* blockMemory_;
  GrowableArray<Slot> slots_;  // record 0 is the list's head; slot s is record s + 1
  int32 freeSlots_;
  LockFreeLinkList deletionQueue_;
  std::atomic<int32> deletionCount_{0};
  std::atomic<int32> queued_{0};
  std::atomic<int32> deletionTasks_{0};  // batches launched and not finished
};

}  // namespace keel
