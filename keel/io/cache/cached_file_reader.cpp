/*
 * Serves reads of one file out of the block cache. A byte range is split into blocks of 65,536
 * bytes; each block's slot is pinned, a file read is started for a block that has no slot, and the
 * caller gets the events of reads still under way. The constructor asks for the file size, and
 * block reads requested before it arrives are started by a task that waits for it. The maps from
 * block to slot and event are guarded by the cache lock, which ReadRange() and PrefetchRanges()
 * hold while they call the helpers. Ranges that need more slots than are free bypass the cache.
 */
#include "keel/io/cache/cached_file_reader.h"

#include <algorithm>

#include "keel/base/log_formatted.h"
#include "keel/io/cache/block_cache.h"
#include "keel/base/check.h"
#include "keel/files/file_layer_chain.h"
#include "keel/base/native_thread.h"
#include "keel/base/log_channels.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/task_wait.h"

namespace keel {

namespace {

// Held in 64 bits so that offsets are too: block 40,000 starts at byte 2,621,440,000, beyond the
// range of int32.
constexpr int64 kBlockBytes = BlockCache::kBlockBytes;
constexpr int64 kMaximumBlocks = 2147483647;

void CompleteEvent(CompletionEvent* event) { event->Complete(kAnyWorkerThread); }

}  // namespace

void WaitForCompletionEvents(const CompletionEventArray& events) {
  if (AreAllEventsComplete(&events)) return;
  // Without worker threads the events are polled every millisecond instead of being waited for
  // through the scheduler.
  if (TaskScheduler::Exists() && TaskThreadsEnabled()) {
    WaitForEvents(events, kAnyWorkerThread);
    return;
  }
  while (!AreAllEventsComplete(&events)) SleepSeconds(0.001f);
}

CachedFileReader* CachedFileReader::Open(const char16* fileName) {
  if (fileName == nullptr) return nullptr;
  // A file that can't be opened gives a null handle, which Wrap() passes on as a null reader.
  // Otherwise the reader owns the handle and deletes it in its destructor.
  return Wrap(ResolvePlatformFile(GetPlatformFileSlot())->OpenForAsyncRead(fileName));
}

CachedFileReader* CachedFileReader::Wrap(AsyncReadHandle* file) {
  return file != nullptr ? new CachedFileReader(file) : nullptr;
}

CachedFileReader::CachedFileReader(AsyncReadHandle* file) : file_(file), sizeEvent_(CompletionEvent::Alloc()) {
  sizeEvent_->AddReference();  // the completion's, released when it has run
  // The completion works on this copy with its own reference, because once the event completes
  // RefreshSize() or the destructor may release sizeEvent_ and set it to null.
  CompletionEvent* event = sizeEvent_;
  AsyncFileRequest* request = file_->CreateSizeRequest(AsyncFileCompletion(
      [this, event](bool, AsyncFileRequest* done) {
        // The size is stored before the event completes, so that whoever sees the event complete
        // can rely on FileSize().
        OnSizeKnown(done);
        CompleteEvent(event);
        event->Release();
        BlockCache::Get().QueueRequestForDeletion(done);
      }));
  KEEL_CHECK(request != nullptr);
}

CachedFileReader::~CachedFileReader() {
  // Waited for first, since block reads may be queued behind the size and can't complete before
  // it.
  if (sizeEvent_ != nullptr) {
    CompletionEventArray events;
    events.Add(sizeEvent_);
    WaitForCompletionEvents(events);
    sizeEvent_->Release();
    sizeEvent_ = nullptr;
  }
  BlockCache& cache = BlockCache::Get();
  CompletionEventArray pending;
  {
    ScopedLock hold(cache.lock);
    for (CompletionEvent* event : eventOfBlock_) {
      if (event != nullptr && !event->IsComplete()) {
        // An extra reference, because a read that fails in the meantime drops the map's own.
        event->AddReference();
        pending.Add(event);
      }
    }
  }
  // Waited for without the lock: a failing read needs the lock in FailBlock() before it completes
  // its event, so waiting inside would deadlock.
  WaitForCompletionEvents(pending);
  for (CompletionEvent* event : pending) event->Release();
  {
    ScopedLock hold(cache.lock);
    ReleaseBlockEvents();
  }
  // Eviction calls back into ForgetBlock(), so the maps must still be there. It returns false if a
  // result or a prefetch still pins one of this reader's blocks.
  KEEL_CHECK_MSG(cache.EvictBlocks(this), "a cached file reader deleted while its blocks are in use");
  // The queued requests were made by the file handle, so they are deleted before it.
  cache.DeleteQueuedRequests();
  delete file_;
}

void CachedFileReader::ReleaseBlockEvents() {
  for (CompletionEvent*& event : eventOfBlock_) {
    if (event == nullptr) continue;
    KEEL_CHECK(event->IsComplete());
    event->Release();
    event = nullptr;
  }
}

// Called by the cache, with its lock held, when an unpinned slot of this reader is reused or
// evicted. The block's read must have completed, since its event is dropped here.
void CachedFileReader::ForgetBlock(int32 blockIndex) {
  KEEL_CHECK(blockIndex >= 0 && blockIndex < numBlocks_);
  slotOfBlock_[blockIndex] = -1;
  if (CompletionEvent* event = eventOfBlock_[blockIndex]) {
    KEEL_CHECK(event->IsComplete());
    event->Release();
    eventOfBlock_[blockIndex] = nullptr;
  }
}

void CachedFileReader::OnSizeKnown(AsyncFileRequest* request) {
  KEEL_CHECK(request->IsDataReady() && request->IsSizeRequest());
  fileSize_.store(request->GetSizeResults(), std::memory_order_release);
}

void CachedFileReader::RefreshSize() {
  // Doesn't wait: until the size query completes this changes nothing, and after the first call
  // that finds it complete sizeKnown_ ends later calls here.
  if (sizeKnown_ || sizeEvent_ == nullptr || !sizeEvent_->IsComplete()) return;
  sizeEvent_->Release();
  sizeEvent_ = nullptr;
  sizeKnown_ = true;
  const int64 size = FileSize();
  if (size < 1) return;  // nothing can be read; reads fail from now on
  // Blocks asked for past the end before the size was known stay in the maps; their reads
  // fail when they start.
  const int64 blocks = std::min((size + kBlockBytes - 1) / kBlockBytes, kMaximumBlocks - 1);
  if (blocks > numBlocks_) GrowFor(blocks - 1);
}

void CachedFileReader::GrowFor(int64 lastBlock) {
  // Takes the index of the last block, not a count: with 3 entries, a last block of 4 adds entries
  // 3 and 4. Both maps grow together, and -1 and null mean that nothing is cached or being read.
  if (lastBlock < numBlocks_) return;
  KEEL_CHECK(lastBlock + 1 < kMaximumBlocks);
  const int32 count = int32(lastBlock + 1);
  for (int32 i = int32(numBlocks_); i < count; ++i) {
    slotOfBlock_.Add(-1);
    eventOfBlock_.Add(nullptr);
  }
  numBlocks_ = count;
}

void CachedFileReader::TakeBlockEvent(int64 block, CompletionEventArray* waitFor) {
  CompletionEvent*& event = eventOfBlock_[int32(block)];
  if (event == nullptr) return;
  // A read under way gives the caller a reference of its own, which the caller must release. A
  // completed event is dropped from the map instead, so later reads of the block have nothing to
  // wait for.
  if (!event->IsComplete()) {
    event->AddReference();
    waitFor->Add(event);
    return;
  }
  event->Release();
  event = nullptr;
}

int32 CachedFileReader::AcquireSlotAndRead(int32 block, int32 priority) {
  BlockCache& cache = BlockCache::Get();
  // May evict another block of this same reader, which changes the maps through ForgetBlock(). The
  // slot comes back pinned once, and the caller owns that pin.
  const int32 slot = cache.AcquireSlot(this, block);
  CompletionEvent*& previous = eventOfBlock_[block];
  KEEL_CHECK(previous == nullptr || previous->IsComplete());
  if (previous != nullptr) previous->Release();
  CompletionEvent* event = CompletionEvent::Alloc();
  previous = event;
  event->AddReference();  // the read's
  // Mapped before the read starts: a read that fails at once forgets it again.
  slotOfBlock_[block] = slot;
  // The length of the read can't be clipped before the size is known, so the read is put behind
  // the size event. If the size has arrived since RefreshSize() looked, the read starts at once.
  if (!sizeKnown_ && FileSize() < 0 && sizeEvent_ != nullptr && !sizeEvent_->IsComplete()) {
    CompletionEventArray prerequisite;
    prerequisite.Add(sizeEvent_);
    LaunchTaskAfter(&prerequisite, kAnyWorkerThread,
                    BoundFunction<void()>([this, slot, block, priority, event] {
                      IssueBlockRead(slot, block, priority, event);
                    }));
  } else {
    IssueBlockRead(slot, block, priority, event);
  }
  return slot;
}

void CachedFileReader::FailBlock(int32 slot, int32 block, CompletionEvent* event) {
  BlockCache& cache = BlockCache::Get();
  {
    ScopedLock hold(cache.lock);
    // Results that already pin the slot learn of the failure from this flag, as the slot keeps its
    // pins.
    cache.MarkSlotFailed(slot);
    const BlockCache::Slot& record = cache.SlotRecord(slot);
    if (record.owner == this && record.blockIndex == block) {
      // Forgotten, so the next read of the block reads the file again.
      if (slotOfBlock_[block] == slot) slotOfBlock_[block] = -1;
      if (eventOfBlock_[block] == event) {
        event->Release();
        eventOfBlock_[block] = nullptr;
      }
      cache.DetachSlot(slot);
    }
  }
  // Completed after the maps have forgotten the block, so a waiter that asks again starts a new
  // read. The map's reference may be gone by now; the read's own, released next, keeps the event
  // alive until then.
  CompleteEvent(event);
  event->Release();
}

void CachedFileReader::IssueBlockRead(int32 slot, int32 block, int32 priority, CompletionEvent* event) {
  const int64 size = FileSize();
  const int64 offset = int64(block) * kBlockBytes;
  if (size <= offset) {  // a failed size query, an empty file, or a block past the end
    FailBlock(slot, block, event);
    return;
  }
  // Allowed because whoever acquired the slot still holds its pin.
  uint8* destination = BlockCache::Get().GetBlockMemory(slot);
  // The last block is cut at the end of the file: with 100,000 bytes, block 1 starts at 65,536 and
  // reads 34,464. Block 2 would start at 131,072 and has failed above.
  const int64 length = std::min(size - offset, kBlockBytes);
  file_->CreateReadRequest(offset, length, priority,
                           AsyncFileCompletion([this, slot, block, event](bool failed, AsyncFileRequest* request) {
                             BlockCache& cache = BlockCache::Get();
                             if (failed) {
                               FailBlock(slot, block, event);
                             } else {
                               CompleteEvent(event);
                               event->Release();
                             }
                             cache.QueueRequestForDeletion(request);
                           }),
                           destination);
}

// Returns null when there is nothing to wait for, either because the file has no data or because
// the blocks are already there. Otherwise the event completes once the reads are done and the
// slots acquired here are unpinned.
CompletionEvent* CachedFileReader::PrefetchRanges(const ByteRange* ranges, int32 count, int32 priority) {
  KEEL_CHECK_MSG(count >= 1, "a prefetch of no ranges");
  BlockCache& cache = BlockCache::Get();
  ScopedLock hold(cache.lock);
  RefreshSize();
  const int64 size = FileSize();
  if (sizeKnown_ && size < 1) return nullptr;
  const ByteRange& lastRange = ranges[count - 1];
  // An empty range counts as one byte. The ranges are in ascending order, so the last one sets the
  // limit, and clipping the others to it keeps the block indexes inside the maps.
  int64 lastBlock = (lastRange.offset + std::max<int64>(lastRange.size, 1) - 1) / kBlockBytes;
  if (sizeKnown_) lastBlock = std::min(lastBlock, numBlocks_ - 1);  // nothing past the end
  if (!sizeKnown_) GrowFor(lastBlock);
  GrowableArray<int32> newSlots;
  CompletionEventArray prerequisites;
  int64 nextBlock = 0;
  for (int32 r = 0; r < count; ++r) {
    KEEL_CHECK_MSG(r == 0 || ranges[r].offset > ranges[r - 1].offset, "prefetch ranges out of order");
    if (cache.FreeSlots() < 1) break;
    // Starting at nextBlock avoids visiting a shared block twice: 70,000 bytes at 0 cover blocks 0
    // and 1, so 10,000 bytes at 80,000, which lie in block 1, add nothing.
    const int64 first = std::max(ranges[r].offset / kBlockBytes, nextBlock);
    const int64 last = std::min((ranges[r].offset + std::max<int64>(ranges[r].size, 1) - 1) / kBlockBytes,
                                lastBlock);
    bool full = false;
    for (int64 b = first; b <= last; ++b) {
      // Running out of slots ends the prefetch early without an error; the reads already started
      // go on.
      if (cache.FreeSlots() < 1) {
        full = true;
        break;
      }
      // Only slots acquired here are pinned by the prefetch. A block that is already mapped gets
      // no pin, but if its read is still under way the returned event waits for it too.
      if (slotOfBlock_[int32(b)] == -1) newSlots.Add(AcquireSlotAndRead(int32(b), priority));
      TakeBlockEvent(b, &prerequisites);
    }
    if (full) break;
    nextBlock = std::max(nextBlock, last + 1);
  }
  CompletionEvent* out = nullptr;
  if (prerequisites.Count() == 0) {
    // Nothing is pending, so the pins can be dropped right away under the lock held here.
    for (int32 slot : newSlots) cache.UnpinSlot(slot);
  } else {
    out = cache.LaunchSlotRelease(std::move(newSlots), prerequisites);
  }
  // These are the references that TakeBlockEvent() added; the launch needed them until now.
  for (CompletionEvent* event : prerequisites) event->Release();
  return out;
}

ReadResult* CachedFileReader::FailedResult(int64 size) {
  ReadResult* result = new UncachedReadResult(nullptr, size);
  result->AddRef();
  return result;
}

ReadResult* CachedFileReader::ReadRange(CompletionEventArray* waitFor, int64 offset, int64 size,
                                        int32 priority) {
  KEEL_CHECKF(offset >= 0 && size >= 1, "a read of %lld bytes at %lld", static_cast<long long>(size),
              static_cast<long long>(offset));
  const int64 first = offset / kBlockBytes;
  // Ten bytes at 65,530 end at byte 65,539, so they span blocks 0 and 1.
  const int64 last = (offset + size - 1) / kBlockBytes;
  const int64 blocks = last - first + 1;
  BlockCache& cache = BlockCache::Get();
  cache.lock.Enter();
  RefreshSize();
  // Checked only once the size is known; before that the read goes ahead, and blocks past the end
  // fail when their reads start.
  if (sizeKnown_ && FileSize() < offset + size) {  // past the end, or nothing to read
    cache.lock.Leave();
    return FailedResult(size);
  }
  // Each block uses up at most one free slot, so this check guarantees that the loop below can't
  // run out halfway. It also counts blocks that are already cached, and so may choose the uncached
  // path a little early.
  if (blocks > cache.FreeSlots()) {
    cache.lock.Leave();
    KEEL_LOG(BlockCacheLog, kLogLevelVerbose, u"Too few cache slots for %lld bytes at %lld: read uncached.",
             static_cast<long long>(size), static_cast<long long>(offset));
    return ReadUncached(waitFor, offset, size, priority);
  }
  GrowFor(last);
  CachedReadResult* result =
      CachedReadResult::Create(this, offset, offset - first * kBlockBytes, size, int32(blocks));
  for (int64 b = first; b <= last; ++b) {
    // Looked up in the loop and not beforehand, because acquiring a slot for an earlier block can
    // evict a later block of this range, which then shows as -1 and is read again.
    int32 slot = slotOfBlock_[int32(b)];
    if (slot == -1) {
      slot = AcquireSlotAndRead(int32(b), priority);  // pinned once, for the result
    } else {
      cache.PinSlot(slot);
    }
    KEEL_CHECK(slot >= 0);
    result->Slots()[b - first] = slot;
    // A block that another caller is already reading is not read twice: its pending event is added
    // to waitFor.
    TakeBlockEvent(b, waitFor);
  }
  result->AddRef();
  cache.lock.Leave();
  return result;
}

ReadResult* CachedFileReader::ReadUncached(CompletionEventArray* waitFor, int64 offset, int64 size,
                                           int32 priority) {
  CompletionEvent* event = CompletionEvent::Alloc();
  // Taken before the read is created, since its completion may run before CreateReadRequest()
  // returns. The first reference goes with the event in waitFor.
  event->AddReference();  // the read's
  waitFor->Add(event);
  AsyncFileRequest* request = file_->CreateReadRequest(
      offset, size, priority,
      AsyncFileCompletion([event](bool, AsyncFileRequest*) {
        CompleteEvent(event);
        event->Release();
      }),
      nullptr);
  // The request is handed to the result, not queued for deletion as the requests of cached blocks
  // are.
  ReadResult* result = new UncachedReadResult(request, size);
  result->AddRef();
  return result;
}

}  // namespace keel
