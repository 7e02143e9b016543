// Asynchronous file requests: size queries and reads of byte ranges of one file, done on the
// global thread pool (or at once on the calling thread without worker threads), and the file
// object that hands them out with its handle cache and precache list.
#pragma once

#include <atomic>

#include "keel/callbacks/bound_function.h"
#include "keel/containers/growable_array.h"
#include "keel/io/cache/pending_work.h"
#include "keel/platform/file_layer.h"
#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

class AsyncFileRequest;
class AsyncReadFile;

// Also met as AsyncReadRequest. Constructed -> work queued or running -> data ready (the
// completion runs) -> finished; only a finished request may be deleted. Cancel jumps to data
// ready with the failure set. A request is used by one thread at a time apart from its work.
class AsyncFileRequest : protected WorkItem {
 public:
  AsyncFileRequest(const AsyncFileRequest&) = delete;
  AsyncFileRequest& operator=(const AsyncFileRequest&) = delete;
  // Deleting a request that is not finished is fatal; queued or running work is collected
  // first.
  virtual ~AsyncFileRequest();

  bool PollCompletion() const { return finished_.load(std::memory_order_acquire) != 0; }
  // True when finished; otherwise waits at most seconds (without limit for 0 or less, running
  // queued work here) and answers whether it is finished now.
  bool WaitCompletion(float seconds);
  // Fails the request: queued work is taken back and completed here; running work finishes
  // on its own. A second call does nothing. The results answer "failed" at once, but running
  // work may still write into a caller's own buffer until the request is finished.
  void Cancel();

  // The read's buffer, handed to the caller (who then owns it unless it was the caller's own);
  // null when the read failed or was cancelled, and then the request keeps and frees any buffer
  // of its own. Data must be ready and the request a read (checked). A precache read's buffer
  // is handed out under its file's lock of tracked reads, so that no read served from it is
  // still copying when the caller frees it.
  uint8* GetReadResults();
  // The size; -1 when the query failed. Data must be ready and the request a size query.
  int64 GetSizeResults() const;

  bool IsFailed() const { return failed_.load(std::memory_order_acquire) != 0; }
  bool IsDataReady() const { return dataReady_.load(std::memory_order_acquire) != 0; }
  bool IsSizeRequest() const { return isSizeRequest_; }

 protected:
  AsyncFileRequest(AsyncFileCompletion&& completion, bool isSizeRequest, uint8* userBuffer);

  // Queues the work on the global pool, or runs it here without worker threads.
  void Start();
  // Data ready, the completion, then finished.
  void SetComplete();
  void Perform() override { PerformWork(); }
  virtual void PerformWork() = 0;
  void SetFailed() { failed_.store(1, std::memory_order_release); }
  // Every kind's destructor starts here, while its own work can still run: queued work is
  // taken back and run here, running work is waited for.
  void CollectWorkBeforeDestruction();
  // The lock that guards result_ against reads served from it; null when none are.
  virtual Lock* ResultLock() { return nullptr; }

  int64 result_ = 0;  // a read: the buffer; a size query: the size
  bool userBuffer_ = false;

 private:
  void CollectWork(float seconds, bool* done);

  AsyncFileCompletion completion_;
  std::atomic<uint8> dataReady_{0};
  std::atomic<uint8> finished_{0};
  std::atomic<uint8> failed_{0};
  bool isSizeRequest_;
  PendingWork* work_ = nullptr;
};

class AsyncFileReadRequest final : public AsyncFileRequest {
 public:
  // The size that reads to the end of the file.
  static constexpr int64 kToEnd = 9223372036854775807LL;
  // The flag of a precache read: its file tracks it, and later reads of bytes it covers copy
  // them from it.
  static constexpr int32 kPrecache = AsyncReadHandle::kPrecacheRead;

  ~AsyncFileReadRequest() override;

  int64 Offset() const { return offset_; }
  // The bytes asked for; a read to the end of the file holds kToEnd until its work has asked
  // the file's size, then the bytes it reads (0 from the end on).
  int64 Size() const { return size_.load(std::memory_order_acquire); }

 private:
  friend class AsyncReadFile;
  AsyncFileReadRequest(AsyncReadFile* file, int64 offset, int64 size, int32 priorityAndFlags,
                       AsyncFileCompletion&& completion, uint8* userBuffer);
  // True when a finished precache read covered the bytes and they were copied, into the
  // caller's buffer or a new one. Also met as ReadRequest::TryFromCompletedBlocks.
  bool TryServeFromTracked();
  void PerformWork() override;
  bool IsPrecache() const { return (priorityAndFlags_ & kPrecache) != 0; }
  Lock* ResultLock() override;

  AsyncReadFile* file_;
  int64 offset_;
  // Written by the work of a read to the end, which a Cancel leaves running.
  std::atomic<int64> size_;
  int32 priorityAndFlags_;
};

class AsyncFileSizeRequest final : public AsyncFileRequest {
 public:
  ~AsyncFileSizeRequest() override { CollectWorkBeforeDestruction(); }

 private:
  friend class AsyncReadFile;
  AsyncFileSizeRequest(AsyncReadFile* file, AsyncFileCompletion&& completion);
  void PerformWork() override;

  AsyncReadFile* file_;
};

// One file read asynchronously through a file layer's read handles: the asynchronous read
// handle of the layers that have none of their own. Files named with kCachedHandleSuffix keep
// up to four handles open between reads; others open one per read.
class AsyncReadFile : public AsyncReadHandle {
 public:
  static constexpr const char16* kCachedHandleSuffix = u".kdat";
  static constexpr int32 kCachedHandles = 4;

  AsyncReadFile(FileLayer* layer, const char16* path);
  // Every precache request must be gone (checked); cached handles are closed.
  ~AsyncReadFile() override;
  AsyncReadFile(const AsyncReadFile&) = delete;
  AsyncReadFile& operator=(const AsyncReadFile&) = delete;

  // New requests, already started (they may be finished on return). Once the completion has
  // handed the request on, the returned pointer belongs to whoever took it.
  AsyncFileRequest* CreateSizeRequest(AsyncFileCompletion&& completion) override;
  // A read of size bytes at offset (size kToEnd: to the end of the file) into userBuffer, or
  // into a buffer of its own when that is null. offset below 0 or size below 1 are checked
  // errors.
  AsyncFileRequest* CreateReadRequest(int64 offset, int64 size, int32 priorityAndFlags,
                                      AsyncFileCompletion&& completion,
                                      uint8* userBuffer) override;

  FileLayer* Layer() const { return layer_; }
  const WideString& Path() const { return path_; }
  // Handles open in the cache now (for tests and the status report).
  int32 CachedHandleCount();

 private:
  friend class AsyncFileReadRequest;
  friend class AsyncFileSizeRequest;
  FileHandle* TakeHandle();
  void GiveBackHandle(FileHandle* handle);

  FileLayer* layer_;
  WideString path_;
  Lock trackedLock_;
  GrowableArray<AsyncFileReadRequest*> tracked_;
  Lock handleLock_;
  FileHandle* handles_[kCachedHandles] = {};
  bool openFailed_ = false;
  bool noHandleCache_;
};

// A file object for path on layer; null when the layer has no such file. It is the factory
// behind FileLayer::OpenForAsyncRead, installed when the library loads.
AsyncReadFile* OpenAsyncReadFile(FileLayer* layer, const char16* path);

}  // namespace keel
