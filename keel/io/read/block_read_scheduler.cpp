#include "keel/io/read/block_read_scheduler.h"

#include <algorithm>
#include <cstring>

#include "keel/base/log_formatted.h"
#include "keel/io/codec/compression.h"
#include "keel/memory/block_pool_settings.h"
#include "keel/memory/memory_front_end.h"
#include "keel/base/check.h"
#include "keel/files/file_layer_chain.h"
#include "keel/base/native_thread.h"
#include "keel/base/log_channels.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_priority_setting.h"
#include "keel/tasks/task_scheduler.h"

namespace keel {

namespace {

constexpr int32 kReadAttempts = 10;

template <typename T>
void AppendTo(T*& first, T*& last, T* item) {
  item->next = nullptr;
  (last != nullptr ? last->next : first) = item;
  last = item;
}

// A compressed chunk read that one request takes whole decompresses straight into that
// request's buffer: no scratch buffer and no second copy.
bool DecompressesInPlace(const ChunkRead* chunk) {
  if (chunk->method.IsNone() || chunk->copyTargets.Count() != 1) return false;
  const ChunkRead::CopyTarget& target = chunk->copyTargets[0];
  return target.sourceOffset == 0 && target.length == chunk->uncompressedSize;
}

bool NeedsScratch(const ChunkRead* chunk) {
  return !chunk->method.IsNone() && !DecompressesInPlace(chunk);
}

}  // namespace

// Finishes one chunk read, or checks the bytes of one request read whole, on a task worker:
// digests, decryption and decompression stay off the completion thread, which only releases
// the chunk read or completes the request afterwards.
class ChunkFinishTask final : public DependentTask {
 public:
  ChunkFinishTask(BlockReadScheduler* scheduler, ChunkRead* chunk, ReadRequest* request)
      : scheduler_(scheduler), chunk_(chunk), request_(request) {}
  void Execute(TaskScratch*, int32) override {
    BlockReadScheduler* scheduler = scheduler_;
    if (chunk_ != nullptr) {
      scheduler->FinishChunkRead(chunk_, true);
    } else {
      scheduler->CheckDeliveredBytes(request_, true);
    }
    Recycle();
    scheduler->finishingOnWorkers_.fetch_sub(1, std::memory_order_acq_rel);
  }

 private:
  BlockReadScheduler* scheduler_;
  ChunkRead* chunk_;
  ReadRequest* request_;
};

UniqueHandle DigestMismatchListeners::Add(Listener&& listener) {
  const UniqueHandle handle = listener.GetHandle();
  new (entries_) Listener(std::move(listener));
  return handle;
}

void DigestMismatchListeners::Broadcast(const DigestMismatchReport* report) {
  GrowableArray<int32> finished;
  for (int32 i = entries_.Count() - 1; i >= 0; --i) {
    Listener::Instance* instance = entries_[i].GetInstance();
    // Tested and called in one step: the checks run on task workers, and the object of a weak
    // listener may go on another thread meanwhile.
    bool keep = false;
    if (instance == nullptr || !instance->ExecuteIfSafeWithResult(&keep, report) || !keep) finished.Add(i);
  }
  // Indices were gathered from the top down, so each removal leaves the others in place.
  for (int32 index : finished) entries_.RemoveAt(index, 1, true);
}

BlockReadScheduler::BlockReadScheduler(SyncEvent* completionWake, SyncEvent* ioWake,
                                       Lock* listenerLock, DigestMismatchListeners* listeners,
                                       bool multithreaded)
    : completionWake_(completionWake),
      ioWake_(ioWake),
      listenerLock_(listenerLock),
      listeners_(listeners),
      multithreaded_(multithreaded) {}

BlockReadScheduler::~BlockReadScheduler() {
  StopIoThread();
  for (ReadRequest* request = AbandonAll(); request != nullptr;) {
    // The dispatcher completes what it abandons first; a scheduler of its own (in tests) only
    // lets the requests go.
    ReadRequest* next = request->next;
    request->next = nullptr;
    request->Release();
    request = next;
  }
  while (ChunkScratchBuffer* scratch = freeScratch) {
    freeScratch = scratch->next;
    MemoryFree(scratch->data);
    delete scratch;
  }
}

void BlockReadScheduler::Start() {
  readBlockSize = ReadBlockBytes();
  const uint64 blockBytes = static_cast<uint64>(readBlockSize);
  blockBuffers.Initialize(static_cast<uint64>(BlockBufferPoolBytes()), blockBytes,
                          BlockBufferPoolAlignment());
  recentBlocks.Initialize(static_cast<uint64>(RecentBlockCacheBytes()), blockBytes);
  for (int32 i = ChunkScratchBufferCount(); i > 0; --i) {
    freeScratch = new ChunkScratchBuffer{freeScratch, 0, nullptr};
  }
  if (multithreaded_ && ioWake_ != nullptr) {
    ioThread_ = ThreadObject::Create(this, u"ContainerReadIo");
  }
}

void BlockReadScheduler::StopIoThread() {
  if (ioThread_ == nullptr) return;
  RequestStop();
  ioThread_->Kill(true);
  delete ioThread_;
  ioThread_ = nullptr;
}

ReadRequest* BlockReadScheduler::AbandonAll() {
  // Chunk reads still being finished on workers come back first. Releasing them may start
  // the check of a request they complete, which a worker can finish before the release
  // returns: only when no work is out and both lists are empty can nothing come back later.
  for (;;) {
    while (finishingOnWorkers_.load(std::memory_order_acquire) > 0) SleepSeconds(0.001f);
    {
      ScopedLock hold(releaseLock_);
      if (releaseFirst_ == nullptr && checkedFirst_ == nullptr) break;
    }
    ReleaseFinishedChunkReads();
  }
  GrowableArray<BlockRead*> reads;
  for (auto& pair : blockReads_) {
    pair.value->abandoned = 1;
    reads.Add(pair.value);
  }
  GrowableArray<ChunkRead*> chunks;
  for (auto& pair : chunkReads_) chunks.Add(pair.value);
  for (ChunkRead* chunk = readyFirst_; chunk != nullptr; chunk = chunk->next) chunks.Add(chunk);
  blockReads_.Reset();
  chunkReads_.Reset();
  readyFirst_ = readyLast_ = nullptr;
  {
    ScopedLock hold(heapLock_);
    pendingHeap_.Clear(0);
  }
  {
    ScopedLock hold(ioLock_);
    ioCompletedFirst_ = ioCompletedLast_ = nullptr;
  }
  for (ChunkRead* chunk : chunks) {
    chunk->failed = 1;
    ReleaseChunkRead(chunk);
  }
  for (BlockRead* read : reads) {
    read->abandoned = 0;
    read->failed = 1;
    read->pendingCopies = 0;
    ReturnBuffer(read);
  }
  ReadRequest* requests = completedFirst_;
  completedFirst_ = completedLast_ = nullptr;
  return requests;
}

void BlockReadScheduler::RequestStop() {
  stopRequested_.exchange(1);
  if (ioWake_ != nullptr) ioWake_->Trigger();
}

bool BlockReadScheduler::ComesBefore(const BlockRead* a, const BlockRead* b) {
  if (a->priority != b->priority) return a->priority > b->priority;
  return a->sequence < b->sequence;
}

void BlockReadScheduler::SiftDown(int32 index) {
  const int32 count = pendingHeap_.Count();
  for (;;) {
    int32 best = index;
    for (int32 child = 2 * index + 1; child <= 2 * index + 2 && child < count; ++child) {
      if (ComesBefore(pendingHeap_[child], pendingHeap_[best])) best = child;
    }
    if (best == index) return;
    std::swap(pendingHeap_[index], pendingHeap_[best]);
    index = best;
  }
}

void BlockReadScheduler::HeapPush(BlockRead* read) {
  int32 index = pendingHeap_.Add(read);
  while (index > 0) {
    const int32 parent = (index - 1) / 2;
    if (!ComesBefore(pendingHeap_[index], pendingHeap_[parent])) break;
    std::swap(pendingHeap_[index], pendingHeap_[parent]);
    index = parent;
  }
}

BlockRead* BlockReadScheduler::HeapPop() {
  if (pendingHeap_.Count() == 0) return nullptr;
  BlockRead* root = pendingHeap_[0];
  const int32 last = pendingHeap_.Count() - 1;
  pendingHeap_[0] = pendingHeap_[last];
  pendingHeap_.RemoveAt(last, 1, false);
  if (pendingHeap_.Count() > 1) SiftDown(0);
  return root;
}

void BlockReadScheduler::HeapRebuild() {
  for (int32 i = pendingHeap_.Count() / 2 - 1; i >= 0; --i) SiftDown(i);
}

void BlockReadScheduler::UpdateIoPriority() {
  int32 level;
  {
    ScopedLock hold(heapLock_);
    const int32 priority = pendingHeap_.Count() > 0 ? pendingHeap_[0]->priority : -1;
    level = priority < 0 ? 0 : (priority < 0x3FFFFFFF ? 3 : 5);
  }
  if (level != lastIoPriorityLevel_) {
    ResolvePlatformFile(GetPlatformFileSlot())->SetAsyncPriorityLevel(level);
    lastIoPriorityLevel_ = level;
  }
}

void BlockReadScheduler::AppendCompleted(ReadRequest* request) {
  AppendTo(completedFirst_, completedLast_, request);
}

bool BlockReadScheduler::IssueRequest(ReadRequest* request) {
  ScopedReadLock hold(containers.containerLock);
  MountedChunk found;
  MountedContainer* container = containers.FindChunkLocked(request->chunkId, &found);
  if (container == nullptr) return false;
  const int64 chunkOffset = found.location.Offset(), chunkSize = found.location.Length();
  const int64 position = chunkOffset + request->offset;
  int64 length = 0;
  if (request->offset >= 0 && request->offset <= chunkSize) {
    length = int64(std::min(uint64(chunkSize - request->offset), uint64(request->length)));
  }
  request->pendingChunkReads = 0;
  // Only bytes that make up the whole chunk can be held against the chunk's digest; a part of
  // it has no digest of its own (a signed table's block digests still check its blocks).
  if (request->offset == 0 && length == chunkSize) {
    request->checkDigest = 1;
    std::memcpy(request->expectedDigest, found.digest, kDigest20Bytes);
  }
  if (length <= 0) {  // nothing wanted: complete at once, with an empty buffer
    CompleteDelivered(request);
    return true;
  }
  if (blockBuffers.bufferCount == 0) {  // not started: no buffer would ever come
    request->failed = 1;
    AppendCompleted(request);
    return true;
  }
  SharedByteBuffer* buffer = request->destination != nullptr
                                 ? SharedByteBuffer::MakeBorrowing(request->destination, uint64(length))
                                 : SharedByteBuffer::MakeAllocated(uint64(length));
  request->buffer->Release();
  request->buffer = buffer;
  PlanChunkReads(container, request, position, length);
  return true;
}

void BlockReadScheduler::PlanChunkReads(MountedContainer* container, ReadRequest* request,
                                        int64 position, int64 length) {
  const int64 blockSize = int64(container->compressionBlockSize);
  if (blockSize <= 0) {  // mounting refuses such tables; a division by it would stop the process
    request->failed = 1;
    request->failureCode = int32(StatusCode::kCorrupt);
    AppendCompleted(request);
    return;
  }
  const int64 first = position / blockSize;
  const int64 last = (position + length - 1) / blockSize;
  // Mounting checked that the chunk lies inside the blocks; that each block holds its part
  // of the chunk is checked here, before anything is planned, since the table said so.
  for (int64 i = first, within = position - first * blockSize, left = length; i <= last; ++i, within = 0) {
    const int64 n = std::min(left, blockSize - within);
    if (i >= container->compressionBlocks.Count() ||
        within + n > container->compressionBlocks[int32(i)].UncompressedSize()) {
      request->failed = 1;
      request->failureCode = int32(StatusCode::kCorrupt);  // the table is damaged
      AppendCompleted(request);
      return;
    }
    left -= n;
  }
  int64 offsetInBlock = position - first * blockSize;
  int64 covered = 0, remaining = length;
  bool lowered = false;
  BlockRead* newFirst = nullptr;
  BlockRead* newLast = nullptr;
  for (int64 i = first; i <= last; ++i) {
    const BlockKey key{container->registrationIndex, int32(i)};
    ChunkRead* chunk;
    if (ChunkRead** found = chunkReads_.Find(key)) {
      chunk = *found;
      ScopedLock hold(heapLock_);  // the I/O thread orders the heap by these priorities
      for (BlockRead* read : chunk->blocks) {
        if (read != nullptr && read->priority > request->priority) {
          read->priority = request->priority;
          lowered = true;
        }
      }
    } else {
      chunk = new ChunkRead();
      chunk->key = key;
      chunk->aesKey = container->aesKey;
      chunkReads_.Add(key, chunk);
      const CompressionBlockRow& row = container->compressionBlocks[int32(i)];
      chunk->uncompressedSize = row.UncompressedSize();
      chunk->compressedSize = row.CompressedSize();
      chunk->storedSize = row.StoredSize();
      chunk->method = container->compressionMethods[row.MethodIndex()];
      if ((container->containerFlags & kContainerSigned) != 0 && i < container->blockDigests.Count()) {
        chunk->expectedDigest = container->blockDigests[int32(i)].bytes;
      }
      chunk->fileOffset = row.FileOffset();
      if (chunk->storedSize > 0) {
        const int64 firstFileBlock = chunk->fileOffset / readBlockSize;
        const int64 lastFileBlock = (chunk->fileOffset + chunk->storedSize - 1) / readBlockSize;
        for (int64 j = firstFileBlock; j <= lastFileBlock; ++j) {
          const BlockKey fileKey{container->registrationIndex, int32(j)};
          BlockRead* read;
          if (BlockRead** existing = blockReads_.Find(fileKey)) {
            read = *existing;
          } else {
            read = new BlockRead();
            read->file = container->dataFile.get();
            read->fileOffset = j * readBlockSize;
            read->length = std::min(read->fileOffset + readBlockSize, container->dataFileSize) - read->fileOffset;
            read->key = fileKey;
            read->sequence = sequence_++;
            read->priority = request->priority;
            // Small reads, and blocks after a request's first, are the ones read again.
            read->cacheable = (remaining < blockSize || i != first) ? 1 : 0;
            blockReads_.Add(fileKey, read);
            AppendTo(newFirst, newLast, read);
          }
          chunk->blocks.Add(read);
          read->targets.Add(chunk);
          ++read->pendingCopies;
          ++chunk->pendingBlocks;
        }
      }
      if (chunk->pendingBlocks == 0) {  // a block of no stored bytes is ready at once
        chunkReads_.Remove(key);
        AppendTo(readyFirst_, readyLast_, chunk);
      }
    }
    const int64 n = std::min(remaining, int64(chunk->uncompressedSize) - offsetInBlock);
    KEEL_CHECK(covered + n <= int64(request->buffer->Size()));
    ++request->pendingChunkReads;
    chunk->copyTargets.Add(ChunkRead::CopyTarget{request, covered, offsetInBlock, n});
    covered += n;
    remaining -= n;
    offsetInBlock = 0;
  }
  if (lowered || newFirst != nullptr) {
    ScopedLock hold(heapLock_);
    if (lowered) HeapRebuild();
    for (BlockRead* read = newFirst; read != nullptr; read = read->next) HeapPush(read);
  }
  if (multithreaded_ && ioWake_ != nullptr) ioWake_->Trigger();
}

bool BlockReadScheduler::IssueNextRead() {
  BlockRead* read;
  {
    ScopedLock hold(heapLock_);
    read = HeapPop();
  }
  if (read == nullptr) return false;
  {
    ScopedLock hold(poolLock_);
    read->buffer = blockBuffers.freeBlocks;
    if (read->buffer != nullptr) blockBuffers.freeBlocks = read->buffer->next;
  }
  read->failed = 1;
  if (read->buffer == nullptr) {
    if (blockBuffers.bufferCount > 0) {  // every buffer is in use: wait for one to come back
      ScopedLock hold(heapLock_);
      HeapPush(read);
      return false;
    }
    // No pool was carved (the service was never started): no buffer will ever come.
    HandOverIoRead(read);
    return true;
  }
  if (read->cacheable && recentBlocks.TryRead(read->CacheKey(), read->buffer->block, uint64(read->length))) {
    read->failed = 0;
    HandOverIoRead(read);
    return true;
  }
  for (int32 attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (!read->file->Seek(read->fileOffset)) {
      KEEL_LOG(ContainerIoLog, kLogLevelWarning, u"Seek to %lld failed (attempt %d).",
               static_cast<long long>(read->fileOffset), attempt + 1);
      continue;
    }
    if (!read->file->Read(read->buffer->block, read->length)) {
      KEEL_LOG(ContainerIoLog, kLogLevelWarning, u"Read of %lld bytes at %lld failed (attempt %d).",
               static_cast<long long>(read->length), static_cast<long long>(read->fileOffset),
               attempt + 1);
      continue;
    }
    read->failed = 0;
    if (read->cacheable) recentBlocks.Store(read->CacheKey(), read->buffer->block, uint64(read->length));
    break;
  }
  HandOverIoRead(read);
  return true;
}

void BlockReadScheduler::HandOverIoRead(BlockRead* read) {
  // As for finished chunk reads: the completion thread takes the whole list on the wake that
  // the first of an empty list gave.
  bool wake;
  {
    ScopedLock hold(ioLock_);
    wake = ioCompletedFirst_ == nullptr;
    AppendTo(ioCompletedFirst_, ioCompletedLast_, read);
  }
  if (wake && completionWake_ != nullptr) completionWake_->Trigger();
}

uint32 BlockReadScheduler::Run() {
  MemoryOnThreadStart();
  while (stopRequested_.load() == 0) {
    UpdateIoPriority();
    if (IssueNextRead()) continue;
    UpdateIoPriority();
    ioWake_->Wait();
  }
  return 0;
}

void BlockReadScheduler::ReturnBuffer(BlockRead* read) {
  if (read->abandoned) return;  // AbandonAll frees it
  if (read->buffer == nullptr) {  // a read that never had one failed
    KEEL_CHECK(read->failed);
    delete read;
    return;
  }
  {
    ScopedLock hold(poolLock_);
    read->buffer->next = blockBuffers.freeBlocks;
    blockBuffers.freeBlocks = read->buffer;
  }
  if (ioWake_ != nullptr) ioWake_->Trigger();
  delete read;
}

ReadRequest* BlockReadScheduler::DrainCompleted() {
  if (!multithreaded_) {
    while (IssueNextRead()) {
    }
  }
  BlockRead* completed;
  {
    ScopedLock hold(ioLock_);
    completed = ioCompletedFirst_;
    ioCompletedFirst_ = ioCompletedLast_ = nullptr;
  }
  while (BlockRead* read = completed) {
    completed = read->next;
    KEEL_CHECK(read->buffer != nullptr || read->failed);
    blockReads_.Remove(read->key);
    for (ChunkRead* chunk : read->targets) {
      chunk->failed |= read->failed;
      if (chunk->blocks.Count() >= 2) {
        KEEL_CHECK(read->pendingCopies > 0);
        --read->pendingCopies;
      }
      if (chunk->blocks.Count() >= 2 && !read->failed) {
        if (chunk->assembled == nullptr) {
          chunk->assembled = static_cast<uint8*>(MemoryAlloc(uint64(chunk->storedSize), 0));
        }
        const int64 from = std::max(read->fileOffset, chunk->fileOffset);
        const int64 end = std::min(read->fileOffset + read->length, chunk->fileOffset + chunk->storedSize);
        if (end > from) {
          std::memcpy(chunk->assembled + (from - chunk->fileOffset),
                      read->buffer->block + (from - read->fileOffset), size_t(end - from));
        }
      }
      if (chunk->blocks.Count() >= 2) {
        // Its bytes are copied and it may be freed below: a later request that shares the
        // chunk read must not reach it to raise its priority.
        for (BlockRead*& block : chunk->blocks) {
          if (block == read) block = nullptr;
        }
      }
      KEEL_CHECK(chunk->pendingBlocks > 0);
      if (--chunk->pendingBlocks == 0) {
        chunkReads_.Remove(chunk->key);
        AppendTo(readyFirst_, readyLast_, chunk);
      }
    }
    if (read->pendingCopies == 0) ReturnBuffer(read);
  }
  ReleaseFinishedChunkReads();
  const bool workers = WorkersRun();
  while (ChunkRead* chunk = readyFirst_) {
    ChunkScratchBuffer* scratch = nullptr;
    if (NeedsScratch(chunk)) {
      scratch = freeScratch;
      if (scratch == nullptr) break;  // the rest wait for a later drain, in order
      freeScratch = scratch->next;
    }
    readyFirst_ = chunk->next;
    if (readyFirst_ == nullptr) readyLast_ = nullptr;
    chunk->scratch = scratch;
    if (workers && HasFinishingWork(chunk)) {
      finishingOnWorkers_.fetch_add(1, std::memory_order_acq_rel);
      ChunkFinishTask* task = DependentTask::Make<ChunkFinishTask>(0, this, chunk, nullptr);
      DependentTask::Launch(task, nullptr, TaskThreadSelector(), kAnyWorkerThread, true);
      continue;
    }
    FinishChunkRead(chunk);
    ReleaseChunkRead(chunk);
  }
  ReadRequest* requests = completedFirst_;
  completedFirst_ = completedLast_ = nullptr;
  return requests;
}

bool BlockReadScheduler::WorkersRun() const {
  return multithreaded_ && TaskScheduler::Exists() && TaskThreadsEnabled();
}

bool BlockReadScheduler::HasFinishingWork(const ChunkRead* chunk) const {
  return !chunk->method.IsNone() || chunk->aesKey.IsValid() || chunk->expectedDigest != nullptr;
}

void BlockReadScheduler::ReleaseFinishedChunkReads() {
  ChunkRead* finished;
  ReadRequest* checked;
  {
    ScopedLock hold(releaseLock_);
    finished = releaseFirst_;
    releaseFirst_ = releaseLast_ = nullptr;
    checked = checkedFirst_;
    checkedFirst_ = checkedLast_ = nullptr;
  }
  while (ReadRequest* request = checked) {
    checked = request->next;
    AppendCompleted(request);
  }
  while (ChunkRead* chunk = finished) {
    finished = chunk->next;
    ReleaseChunkRead(chunk);
  }
}

void BlockReadScheduler::CompleteDelivered(ReadRequest* request) {
  if (request->checkDigest == 0 || request->failed) {
    AppendCompleted(request);
    return;
  }
  if (request->buffer->Size() > 0 && WorkersRun()) {
    finishingOnWorkers_.fetch_add(1, std::memory_order_acq_rel);
    ChunkFinishTask* task = DependentTask::Make<ChunkFinishTask>(0, this, nullptr, request);
    DependentTask::Launch(task, nullptr, TaskThreadSelector(), kAnyWorkerThread, true);
    return;
  }
  CheckDeliveredBytes(request, false);
  AppendCompleted(request);
}

void BlockReadScheduler::CheckDeliveredBytes(ReadRequest* request, bool queueCompletion) {
  // The table's location row and blocks decide which bytes were put together; the entry's
  // digest is what tells that they are the chunk that was written.
  if (!BytesMatchDigest(request->buffer->Data(), request->buffer->Size(), request->expectedDigest)) {
    KEEL_LOG(ContainerIoLog, kLogLevelWarning, u"Chunk %016llx%08x does not match its digest.",
             static_cast<unsigned long long>(request->chunkId.high), request->chunkId.low);
    request->failed = 1;
    request->failureCode = int32(StatusCode::kCorrupt);
  }
  if (!queueCompletion) return;
  bool wake;
  {
    ScopedLock hold(releaseLock_);
    wake = checkedFirst_ == nullptr;
    AppendTo(checkedFirst_, checkedLast_, request);
  }
  if (wake && completionWake_ != nullptr) completionWake_->Trigger();
}

void BlockReadScheduler::FinishChunkRead(ChunkRead* chunk, bool queueRelease) {
  FinishChunkBytes(chunk);
  if (!queueRelease) return;
  // Only the first chunk read of an empty list wakes the completion thread: it takes the
  // whole list on that wake, so the ones appended before it does need no wake of their own.
  bool wake;
  {
    ScopedLock hold(releaseLock_);
    wake = releaseFirst_ == nullptr;
    AppendTo(releaseFirst_, releaseLast_, chunk);
  }
  if (wake && completionWake_ != nullptr) completionWake_->Trigger();
}

void BlockReadScheduler::FinishChunkBytes(ChunkRead* chunk) {
  KEEL_CHECK(chunk->scratch != nullptr || !NeedsScratch(chunk));
  if (chunk->failed) return;
  uint8* stored = nullptr;
  if (chunk->blocks.Count() >= 2) {
    KEEL_CHECK(chunk->assembled != nullptr);
    stored = chunk->assembled;
  } else if (chunk->blocks.Count() == 1) {
    BlockRead* read = chunk->blocks[0];
    KEEL_CHECK(chunk->fileOffset >= read->fileOffset);
    // A block cut short by the end of the file: the table claimed bytes it does not have.
    if (chunk->fileOffset + chunk->storedSize > read->fileOffset + read->length) chunk->failed = 1;
    stored = read->buffer->block + (chunk->fileOffset - read->fileOffset);
  }
  if (chunk->failed) return;
  if (chunk->expectedDigest != nullptr) {
    DigestMismatchReport report;
    Digest20(stored, uint64(chunk->storedSize), report.actualDigest);
    if (std::memcmp(report.actualDigest, chunk->expectedDigest, kDigest20Bytes) != 0) {
      {
        ScopedReadLock hold(containers.containerLock);
        KEEL_CHECK(chunk->key.registrationIndex < containers.containersById.Count());
        report.containerPath = containers.containersById[chunk->key.registrationIndex]->dataPath;
      }
      report.blockIndex = chunk->key.index;
      std::memcpy(report.expectedDigest, chunk->expectedDigest, kDigest20Bytes);
      KEEL_LOG(ContainerIoLog, kLogLevelWarning, u"Block %d of %s does not match its digest.",
               report.blockIndex, report.containerPath.Chars());
      if (listeners_ != nullptr) {
        ScopedLock hold(*listenerLock_);
        if (listeners_->Count() > 0) listeners_->Broadcast(&report);
      }
      // Bytes that differ from what was signed are not handed on as good data.
      chunk->failed = 1;
      chunk->corrupt = 1;
    }
  }
  if (chunk->failed) return;
  if (chunk->aesKey.IsValid()) AesDecryptBuffer(stored, uint32(chunk->storedSize), chunk->aesKey);
  const uint8* source = stored;
  if (!chunk->method.IsNone()) {
    const bool inPlace = DecompressesInPlace(chunk);
    uint8* into;
    if (inPlace) {
      const ChunkRead::CopyTarget& target = chunk->copyTargets[0];
      into = target.request->buffer->Data() + target.destinationOffset;
    } else {
      ChunkScratchBuffer* scratch = chunk->scratch;
      if (scratch->capacity < uint64(chunk->uncompressedSize)) {
        MemoryFree(scratch->data);
        scratch->data = static_cast<uint8*>(MemoryAlloc(uint64(chunk->uncompressedSize), 0));
        scratch->capacity = uint64(chunk->uncompressedSize);
      }
      into = scratch->data;
    }
    // A failed decompression in place leaves bytes in the request's buffer, but the request
    // then reports the failure and its bytes are not handed on as data.
    if (!UncompressBuffer(chunk->method, into, chunk->uncompressedSize, stored,
                          chunk->compressedSize, 0, 0)) {
      KEEL_LOG(ContainerIoLog, kLogLevelWarning, u"A block of a container failed to uncompress.");
      chunk->failed = 1;
      return;
    }
    if (inPlace) return;
    source = into;
  }
  for (const ChunkRead::CopyTarget& target : chunk->copyTargets) {
    std::memcpy(target.request->buffer->Data() + target.destinationOffset,
                source + target.sourceOffset, size_t(target.length));
  }
}

void BlockReadScheduler::ReleaseChunkRead(ChunkRead* chunk) {
  if (chunk->blocks.Count() == 1) {
    BlockRead* read = chunk->blocks[0];
    KEEL_CHECK(read->pendingCopies > 0);
    if (--read->pendingCopies == 0) ReturnBuffer(read);
  } else if (chunk->blocks.Count() >= 2) {
    MemoryFree(chunk->assembled);
  }
  if (chunk->scratch != nullptr) {  // abandoned chunk reads never had one
    chunk->scratch->next = freeScratch;
    freeScratch = chunk->scratch;
  }
  for (const ChunkRead::CopyTarget& target : chunk->copyTargets) {
    ReadRequest* request = target.request;
    request->failed |= chunk->failed;
    if (chunk->corrupt) request->failureCode = int32(StatusCode::kCorrupt);
    KEEL_CHECK(request->pendingChunkReads > 0);
    if (--request->pendingChunkReads == 0) CompleteDelivered(request);
  }
  delete chunk;
}

}  // namespace keel
