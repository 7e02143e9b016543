// BlockReadScheduler: the read service's planner and I/O thread. It turns requests for byte
// ranges of chunks into shared reads of compression blocks and file blocks, reads the file
// blocks in priority order, and finishes the blocks (digest, decryption, decompression).
#pragma once

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/sync_event.h"
#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/io/codec/aes256.h"
#include "keel/io/codec/digest20.h"
#include "keel/io/containers/container_registry.h"
#include "keel/io/read/read_request.h"
#include "keel/memory/block_buffer_pool.h"
#include "keel/memory/recent_block_cache.h"
#include "keel/tasks/runnable.h"
#include "keel/tasks/thread_object.h"

namespace keel {

// Also met as RequestNode. A record starts empty; its user grows the data and leaves it for
// the next one.
struct ChunkScratchBuffer {
  ChunkScratchBuffer* next;
  uint64 capacity;
  uint8* data;
};

// {container registration index, block index}, hashed as registrationIndex + 23 * index.
struct BlockKey {
  int32 registrationIndex;
  int32 index;
  uint32 Hash() const { return uint32(registrationIndex) + 23u * uint32(index); }
  friend bool operator==(const BlockKey& a, const BlockKey& b) {
    return a.registrationIndex == b.registrationIndex && a.index == b.index;
  }
};

struct DigestMismatchReport {
  WideString containerPath;
  int32 blockIndex;
  uint8 expectedDigest[kDigest20Bytes];
  uint8 actualDigest[kDigest20Bytes];
};

// The callbacks told of digest mismatches, guarded by the dispatcher's listener lock. A
// listener that answers false, or whose target has gone, is removed after the broadcast.
class DigestMismatchListeners {
 public:
  using Listener = Callback<bool(const DigestMismatchReport*)>;

  UniqueHandle Add(Listener&& listener);
  // From the last listener to the first.
  void Broadcast(const DigestMismatchReport* report);
  int32 Count() const { return entries_.Count(); }

 private:
  GrowableArray<Listener> entries_;
};

struct BlockRead;

// One compression block being read, shared by every request that needs it.
struct ChunkRead {
  struct CopyTarget {
    ReadRequest* request;
    int64 destinationOffset;
    int64 sourceOffset;
    int64 length;
  };

  ChunkRead* next = nullptr;
  BlockKey key{};
  NameValue method;  // the empty name: stored
  int64 fileOffset = 0;
  int32 uncompressedSize = 0;
  int32 compressedSize = 0;
  int32 storedSize = 0;  // read from the file: compressedSize rounded up to 16
  int32 pendingBlocks = 0;
  GrowableArray<BlockRead*, 2> blocks;
  GrowableArray<CopyTarget, 16> copyTargets;
  ChunkScratchBuffer* scratch = nullptr;
  uint8* assembled = nullptr;  // the stored bytes, when two or more block reads cover them
  AesKey aesKey;
  const uint8* expectedDigest = nullptr;
  uint8 failed = 0;
  uint8 corrupt = 0;  // failed because the stored bytes are not what the table says
};

// One aligned file block being read, shared by every compression block it holds.
struct BlockRead {
  BlockRead* next = nullptr;
  FileHandle* file = nullptr;
  int64 fileOffset = 0;
  int64 length = 0;
  BlockKey key{};
  BlockBufferPool::Node* buffer = nullptr;
  GrowableArray<ChunkRead*, 4> targets;
  int32 pendingCopies = 0;
  uint32 sequence = 0;
  int32 priority = 0;
  uint8 failed = 0;
  uint8 abandoned = 0;  // freed by AbandonAll, not by the chunk reads that use it
  uint8 cacheable = 0;  // may be served from and kept in the recent-block cache

  int64 CacheKey() const { return (int64(key.registrationIndex) << 32) | uint32(key.index); }
};

class BlockReadScheduler : public Runnable {
 public:
  // The events and the lock are the dispatcher's.
  BlockReadScheduler(SyncEvent* completionWake, SyncEvent* ioWake, Lock* listenerLock,
                     DigestMismatchListeners* listeners, bool multithreaded);
  BlockReadScheduler(const BlockReadScheduler&) = delete;
  BlockReadScheduler& operator=(const BlockReadScheduler&) = delete;
  // Stops and joins the I/O thread first.
  ~BlockReadScheduler() override;

  // Once, before the service runs: the read block size from readBlockKilobytes, the
  // block-buffer pool and the recent-block cache in blocks of that size, the scratch
  // records, and (when multithreaded) the I/O thread.
  void Start();

  // Plans the request's reads; false when no mounted container holds its chunk. A request
  // that wants no bytes, or whose blocks do not hold what the table claims, goes straight to
  // the completed list (the latter failed as corrupt). A request that takes its chunk whole
  // is completed only once its bytes match the chunk's digest (failed as corrupt otherwise).
  bool IssueRequest(ReadRequest* request);
  // The requests whose reads have all delivered, linked through next. Single-threaded, the
  // queued file reads are performed first.
  ReadRequest* DrainCompleted();
  // One file read, from the heap's root; false when there was none to do.
  bool IssueNextRead();
  void RequestStop();
  // Stops and joins the I/O thread (when there is one).
  void StopIoThread();
  // With no thread running: every block and chunk read still planned is freed and every
  // request still reading is returned, failed, linked through next.
  ReadRequest* AbandonAll();

  uint32 Run() override;  // the I/O thread
  void Stop() override { RequestStop(); }

  ContainerRegistry containers;
  int64 readBlockSize = 0;
  RecentBlockCache recentBlocks;
  BlockBufferPool blockBuffers;
  ChunkScratchBuffer* freeScratch = nullptr;

 private:
  static bool ComesBefore(const BlockRead* a, const BlockRead* b);
  void HeapPush(BlockRead* read);
  BlockRead* HeapPop();
  void HeapRebuild();
  void SiftDown(int32 index);
  void UpdateIoPriority();
  // Gives a block read whose file read is over to the completion thread.
  void HandOverIoRead(BlockRead* read);
  void ReturnBuffer(BlockRead* read);
  void PlanChunkReads(MountedContainer* container, ReadRequest* request, int64 position, int64 length);
  // queueRelease: on a task worker, the chunk read then goes on the release list for the
  // completion thread.
  void FinishChunkRead(ChunkRead* chunk, bool queueRelease = false);
  bool HasFinishingWork(const ChunkRead* chunk) const;
  void FinishChunkBytes(ChunkRead* chunk);
  // Chunk reads and request checks done on task workers: the chunk reads are released and
  // the requests completed.
  void ReleaseFinishedChunkReads();
  // A request whose chunk reads have all delivered: completed, once the bytes of a request
  // that takes its chunk whole are checked against the chunk's digest (on a task worker when
  // workers run).
  void CompleteDelivered(ReadRequest* request);
  // queueCompletion: on a task worker, the request then goes on the checked list for the
  // completion thread.
  void CheckDeliveredBytes(ReadRequest* request, bool queueCompletion);
  bool WorkersRun() const;
  friend class ChunkFinishTask;
  void ReleaseChunkRead(ChunkRead* chunk);
  void AppendCompleted(ReadRequest* request);

  SyncEvent* completionWake_;
  SyncEvent* ioWake_;
  Lock* listenerLock_;
  DigestMismatchListeners* listeners_;
  bool multithreaded_;
  std::atomic<uint8> stopRequested_{0};
  ThreadObject* ioThread_ = nullptr;

  Lock heapLock_;
  GrowableArray<BlockRead*> pendingHeap_;
  Lock poolLock_;
  Lock ioLock_;
  BlockRead* ioCompletedFirst_ = nullptr;
  BlockRead* ioCompletedLast_ = nullptr;
  int32 lastIoPriorityLevel_ = -1;

  // Chunk reads finished on task workers, waiting to be released by the completion thread.
  Lock releaseLock_;
  ChunkRead* releaseFirst_ = nullptr;
  ChunkRead* releaseLast_ = nullptr;
  // Requests checked on task workers, waiting to be completed, under the same lock.
  ReadRequest* checkedFirst_ = nullptr;
  ReadRequest* checkedLast_ = nullptr;
  std::atomic<int32> finishingOnWorkers_{0};  // chunk reads and request checks

  // Touched only by the thread that plans and drains.
  HashMap<BlockKey, ChunkRead*> chunkReads_;
  HashMap<BlockKey, BlockRead*> blockReads_;
  ChunkRead* readyFirst_ = nullptr;
  ChunkRead* readyLast_ = nullptr;
  ReadRequest* completedFirst_ = nullptr;
  ReadRequest* completedLast_ = nullptr;
  uint32 sequence_ = 0;
};

}  // namespace keel
