// CachedFileReader: reads one file in 65,536-byte blocks through the block cache, with
// prefetches of byte ranges and reads of one range handed out as ReadResults.
#pragma once

#include <atomic>

#include "keel/containers/growable_array.h"
#include "keel/io/cache/async_read_file.h"
#include "keel/io/cache/read_result.h"
#include "keel/base/types.h"
#include "keel/tasks/completion_event.h"

namespace keel {

// Returns once every event is complete: through the task scheduler when its threads run,
// else by sleeping while the pool's threads finish the reads.
void WaitForCompletionEvents(const CompletionEventArray& events);

struct ByteRange {
  int64 offset;
  int64 size;
};

// The file size is asked for once, when the reader is made; until it is known, requests for
// any block are taken and their reads start when it arrives. A block is read at most once
// while it stays cached, straight into its slot. The block maps are guarded by the block
// cache's lock. Readers on several threads may share one reader.
//
// Reads that cannot be served fail instead of stopping the process: a file whose size query
// fails or that is empty, a range past the end, and a block whose read fails (its slot is
// forgotten, so a later read reads it again) give failed results.
class CachedFileReader {
 public:
  // Through the asynchronous read handle of the process's file layers; null when the file does
  // not exist.
  static CachedFileReader* Open(const char16* fileName);
  // Takes ownership; null for a null file.
  static CachedFileReader* Wrap(AsyncReadHandle* file);

  explicit CachedFileReader(AsyncReadHandle* file);
  // Waits for the size and for every block read; every result and every prefetch's release
  // event must be gone by then (no block may still be pinned: checked).
  virtual ~CachedFileReader();
  CachedFileReader(const CachedFileReader&) = delete;
  CachedFileReader& operator=(const CachedFileReader&) = delete;

  // Starts reading every uncached block the ranges touch (offsets strictly increasing,
  // checked); the event (with a reference for the caller) completes when they are all in the
  // cache, null when nothing was pending. Stops early when the cache has no free slot.
  virtual CompletionEvent* PrefetchRanges(const ByteRange* ranges, int32 count, int32 priority);
  // The bytes [offset, offset + size) (size at least 1), with one reference for the caller;
  // the events appended to waitFor (a reference each) must complete before it is read. Too
  // few free slots: an uncached read.
  virtual ReadResult* ReadRange(CompletionEventArray* waitFor, int64 offset, int64 size,
                                int32 priority);
  virtual ReadResult* ReadUncached(CompletionEventArray* waitFor, int64 offset, int64 size,
                                   int32 priority);

  // The cache takes a slot away (its lock held).
  void ForgetBlock(int32 blockIndex);
  // Releases every block event; each must be complete.
  void ReleaseBlockEvents();

  // -1 until the size query has answered (and after a failed one).
  int64 FileSize() const { return fileSize_.load(std::memory_order_acquire); }
  int64 NumBlocks() const { return numBlocks_; }

 private:
  void RefreshSize();
  void GrowFor(int64 lastBlock);
  int32 AcquireSlotAndRead(int32 block, int32 priority);
  void IssueBlockRead(int32 slot, int32 block, int32 priority, CompletionEvent* event);
  // A block that could not be read: its slot keeps the failure and is forgotten (lock held
  // or taken here).
  void FailBlock(int32 slot, int32 block, CompletionEvent* event);
  void OnSizeKnown(AsyncFileRequest* request);
  void TakeBlockEvent(int64 block, CompletionEventArray* waitFor);
  ReadResult* FailedResult(int64 size);

  GrowableArray<int32> slotOfBlock_;
  GrowableArray<CompletionEvent*> eventOfBlock_;
  int64 numBlocks_ = 0;
  std::atomic<int64> fileSize_{-1};
  AsyncReadHandle* file_;
  CompletionEvent* sizeEvent_;
  bool sizeKnown_ = false;  // sizeEvent_ seen complete (under the cache lock)
};

}  // namespace keel
