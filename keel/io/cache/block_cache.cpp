/*
 * Holds blocks of file data in one allocation and keeps for each slot a record of the reader's
 * block in it and its pin count. Unpinned records form a ring linked by index with record 0 as its
 * head: acquiring takes the record after the head, the last unpin links a record before the head,
 * and eviction moves emptied records to the front. The slot functions expect the caller to hold
 * the cache lock, while EvictBlocks() and the release task take it themselves. Finished file
 * requests travel separately, through a lock-free queue that is drained in batches.
 */
#include "keel/io/cache/block_cache.h"

#include <mutex>

#include "keel/io/cache/async_read_file.h"
#include "keel/io/cache/cached_file_reader.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/memory/memory_front_end.h"
#include "keel/base/check.h"
#include "keel/base/native_thread.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_scheduler.h"

namespace keel {

int32 blockCacheSlots = 512;

namespace {

ConsoleReferenceHandle g_blockCacheSlotsVariable(
    u"blockCacheSlots", &blockCacheSlots,
    u"Slots of 64 KiB in the block cache of file reads (1 to 32767), read when the cache is made.",
    0x20);

std::atomic<BlockCache*> g_cache{nullptr};
Lock g_cacheLock;

// Registered at load, as the other I/O commands are: the command exists before the first cached
// read makes the cache.
void FlushCommand(const ConsoleArguments&, LogDevice& output) {
  // Asking Exists() first keeps a flush from making the cache, which Get() would do.
  if (!BlockCache::Exists()) {
    output.PrintLine(u"No block cache exists yet: nothing to flush.");
    return;
  }
  output.PrintLine(BlockCache::Get().EvictBlocks(nullptr) ? u"The block cache holds no block now."
                                                          : u"Some blocks are in use and stay cached.");
}

ConsoleCommandHandle g_flushCommand(
    u"blockCache.Flush", u"Drops every unpinned block of the block cache of file reads.",
    ConsoleArgsOutputHandler::BindFunction(&FlushCommand));

constexpr int32 kDeletionBatch = 32;

// Unpins its slots once its prerequisites have completed, then completes its event.
class SlotReleaseTask final : public DependentTask {
 public:
  SlotReleaseTask(BlockCache* cache, GrowableArray<int32>&& slots, CompletionEvent* event)
      : cache_(cache), slots_(std::move(slots)), event_(event) {}

  void Execute(TaskScratch* newTasks, int32 currentSelector) override {
    {
      // The slots are unpinned before the event completes, so whoever waits for the event finds
      // them released.
      ScopedLock hold(cache_->lock);
      for (int32 slot : slots_) {
        KEEL_CHECK(slot != -1);
        cache_->UnpinSlot(slot);
      }
    }
    slots_.Clear(0);
    // Copied out because the members are not to be touched once Recycle() has given the task back.
    CompletionEvent* event = event_;
    Recycle();
    event->ReleaseDependentTasks(newTasks, currentSelector);
    event->Release();
  }

 private:
  BlockCache* cache_;
  GrowableArray<int32> slots_;
  CompletionEvent* event_;  // one reference
};

}  // namespace

BlockCache& BlockCache::Get() {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished cache. The second load, under the lock, catches a cache made while this
  // thread waited.
  if (BlockCache* cache = g_cache.load(std::memory_order_acquire)) return *cache;
  ScopedLock hold(g_cacheLock);
  if (BlockCache* cache = g_cache.load(std::memory_order_acquire)) return *cache;
  // Out-of-range values are clamped, not refused: 0 gives 1 slot and 40,000 gives 32,767, whose
  // blocks take 2,147,418,112 bytes, just under 2 GiB.
  const int32 slots = blockCacheSlots < 1 ? 1 : (blockCacheSlots > kMaximumSlots ? kMaximumSlots : blockCacheSlots);
  BlockCache* cache = new BlockCache(slots);
  g_cache.store(cache, std::memory_order_release);
  return *cache;
}

bool BlockCache::Exists() { return g_cache.load(std::memory_order_acquire) != nullptr; }

void BlockCache::DestroyGlobal() {
  ScopedLock hold(g_cacheLock);
  // Cleared under the lock, so a second call finds null and returns, and a Get() that comes now
  // waits for the lock and then makes a new cache.
  BlockCache* cache = g_cache.exchange(nullptr, std::memory_order_acq_rel);
  if (cache == nullptr) return;
  cache->DeleteQueuedRequests();
  delete cache;
}

BlockCache::BlockCache(int32 numSlots)
    : numSlots_(numSlots), blockMemory_(nullptr), freeSlots_(numSlots) {
  KEEL_CHECKF(numSlots >= 1 && numSlots <= kMaximumSlots, "a block cache of %d slots", numSlots);
  blockMemory_ = static_cast<uint8*>(MemoryAlloc(uint64(numSlots) * kBlockBytes, 0));
  // One record more than there are slots, for the head. With 3 slots the ring runs 0, 1, 2, 3 and
  // back to 0, so the first slots handed out are 0, 1 and 2.
  slots_.SetCount(numSlots + 1);
  for (int32 i = 0; i <= numSlots; ++i) {
    slots_[i] = Slot();
    slots_[i].next = i + 1;
    slots_[i].prev = i - 1;
  }
  slots_[0].prev = numSlots;
  slots_[numSlots].next = 0;
}

BlockCache::~BlockCache() {
  // A deletion batch still running finishes before the queue goes.
  while (deletionTasks_.load(std::memory_order_acquire) > 0) SleepSeconds(0.001f);
  DeleteQueuedRequests();
  for (int32 i = 1; i <= numSlots_; ++i) {
    KEEL_CHECK_MSG(slots_[i].owner == nullptr || slots_[i].pinCount == 0,
                   "the block cache freed while a block is in use");
  }
  MemoryFree(blockMemory_);
}

// Slot 3 starts at byte 196,608. The pin is required because an unpinned slot can be given to
// another block as soon as the lock is free.
uint8* BlockCache::GetBlockMemory(int32 slot) const {
  KEEL_CHECKF(slot >= 0 && slot < numSlots_ && slots_[slot + 1].pinCount > 0,
              "the memory of block cache slot %d, which is not pinned", slot);
  return blockMemory_ + int64(slot) * kBlockBytes;
}

void BlockCache::Unlink(int32 record) {
  KEEL_CHECK(record != 0);
  Slot& r = slots_[record];
  KEEL_CHECK(r.next >= 0 && r.next <= numSlots_ && r.prev >= 0 && r.prev <= numSlots_);
  slots_[r.prev].next = r.next;
  slots_[r.next].prev = r.prev;
  // A record outside the ring points to itself; UnpinSlot() checks for this before it links the
  // record again.
  r.next = r.prev = record;
}

void BlockCache::ForgetOwnerBlock(Slot& record) {
  // The owner must drop its map entry before the slot changes hands, or it would go on finding
  // another block's bytes there. The index is passed on before it is cleared below.
  if (record.owner != nullptr) record.owner->ForgetBlock(record.blockIndex);
  record.owner = nullptr;
  record.blockIndex = -1;
}

int32 BlockCache::AcquireSlot(CachedFileReader* reader, int32 blockIndex) {
  KEEL_CHECK_MSG(freeSlots_ >= 1, "a block cache slot acquired with none free");
  --freeSlots_;
  const int32 record = slots_[0].next;
  KEEL_CHECK(record != 0 && slots_[record].pinCount == 0);
  Slot& r = slots_[record];
  ForgetOwnerBlock(r);
  r.pinCount = 1;
  r.owner = reader;
  r.blockIndex = blockIndex;
  // The flag belongs to the block that was here before; the new block's read sets it again if it
  // fails.
  r.failed = 0;
  Unlink(record);
  return record - 1;
}

int32 BlockCache::PinSlot(int32 slot) {
  KEEL_CHECKF(slot >= 0 && slot < numSlots_, "pinning block cache slot %d", slot);
  Slot& r = slots_[slot + 1];
  // Only the first pin takes the slot out of the ring and lowers the free count; further pins just
  // raise the pin count.
  if (r.pinCount == 0) {
    KEEL_CHECK(freeSlots_ >= 1);
    --freeSlots_;
    Unlink(slot + 1);
  }
  return ++r.pinCount;
}

void BlockCache::UnpinSlot(int32 slot) {
  KEEL_CHECKF(slot >= 0 && slot < numSlots_, "unpinning block cache slot %d", slot);
  const int32 record = slot + 1;
  Slot& r = slots_[record];
  KEEL_CHECKF(r.pinCount >= 1, "unpinning block cache slot %d, which is not pinned", slot);
  if (r.pinCount == 1) {
    KEEL_CHECK(r.next == record && r.prev == record);
    // Links the record between the old tail and the head: releasing record 1 into the ring 0, 2
    // gives 0, 2, 1. In an empty ring the tail is the head itself, and the same steps still work.
    r.next = 0;
    r.prev = slots_[0].prev;
    slots_[r.prev].next = record;
    slots_[0].prev = record;
    ++freeSlots_;
    KEEL_CHECK(freeSlots_ <= numSlots_);
  }
  --r.pinCount;
}

bool BlockCache::EvictBlocks(CachedFileReader* reader) {
  ScopedLock hold(lock);
  bool allUnpinned = true;
  for (int32 record = 1; record <= numSlots_; ++record) {
    Slot& r = slots_[record];
    if (r.owner == nullptr || (reader != nullptr && r.owner != reader)) continue;
    // A pinned block is left alone and makes the result false, but the walk goes on and drops the
    // others.
    if (r.pinCount > 0) {
      allUnpinned = false;
      continue;
    }
    ForgetOwnerBlock(r);
    // Unlinked before the head's next is read, since this record may itself be the first in the
    // ring and would otherwise be linked to itself. The free count stays as it is: unpinned slots
    // are already in it.
    Unlink(record);
    // Empty slots go to the head: they are reused before any that still holds data.
    r.next = slots_[0].next;
    r.prev = 0;
    slots_[r.next].prev = record;
    slots_[0].next = record;
  }
  return allUnpinned;
}

void BlockCache::QueueRequestForDeletion(AsyncFileRequest* request) {
  KEEL_CHECK_MSG(request != nullptr, "queuing no request for deletion");
  // Counted before the push, so that a drain on another thread that pops the request at once can't
  // take the count below zero.
  queued_.fetch_add(1, std::memory_order_relaxed);
  deletionQueue_.Push(request);
  // This count is not lowered by deletions, so one caller each gets 32, 64, 96 and so on, and no
  // batch is launched twice.
  const int32 count = deletionCount_.fetch_add(1, std::memory_order_acq_rel) + 1;
  // The batch runs as a task of its own, never inside the completion that queued the
  // request (whose work is still running): without a scheduler it waits for the next drain.
  if (count % kDeletionBatch == 0 && TaskScheduler::Exists()) {
    // Raised before the launch, so the destructor also waits for a batch that has not started yet.
    deletionTasks_.fetch_add(1, std::memory_order_acq_rel);
    LaunchFunctionTask(kAnyWorkerThread, BoundFunction<void()>([this] {
      DeleteQueuedRequests();
      deletionTasks_.fetch_sub(1, std::memory_order_acq_rel);  // the task's last touch
    }));
  }
}

void BlockCache::DeleteQueuedRequests() {
  while (void* payload = deletionQueue_.Pop()) {
    AsyncFileRequest* request = static_cast<AsyncFileRequest*>(payload);
    // A request can be queued from inside its own completion, so it may still be finishing when it
    // is popped here.
    if (!request->PollCompletion()) request->WaitCompletion(0.0f);
    KEEL_CHECK_MSG(request->PollCompletion(), "a request queued for deletion never finished");
    delete request;
    // Lowered after the delete: a count of zero means that the requests are gone, not just popped.
    queued_.fetch_sub(1, std::memory_order_relaxed);
  }
}

CompletionEvent* BlockCache::LaunchSlotRelease(GrowableArray<int32>&& slots,
                                               const CompletionEventArray& prerequisites) {
  CompletionEvent* event = CompletionEvent::Alloc();
  // Taken before the launch, because the task may run and release its own reference before this
  // function returns.
  event->AddReference();  // the caller's; the task holds the first
  SlotReleaseTask* task = DependentTask::Make<SlotReleaseTask>(prerequisites.Count(), this,
                                                               std::move(slots), event);
  DependentTask::Launch(task, &prerequisites, kAnyWorkerThread, kAnyWorkerThread, true);
  return event;
}

}  // namespace keel
