/*
 * Carries out size queries and range reads of one file as requests that run on the global thread
 * pool, or on the calling thread when there is none. AsyncReadFile creates a request, lists it if
 * it is a precache read, then fills it from an earlier finished precache read or starts its work.
 * The work sets result_ and ends in SetComplete. trackedLock_ guards the precache list and the
 * buffers copied through it, while handleLock_ guards the cached handles. Requests keep a bare
 * pointer to their file, so the file must outlive their work.
 */
#include "keel/io/cache/async_read_file.h"

#include <cstring>

#include "keel/memory/memory_front_end.h"
#include "keel/base/check.h"
#include "keel/platform/run_time_switches.h"
#include "keel/tasks/thread_pool.h"

namespace keel {

AsyncFileRequest::AsyncFileRequest(AsyncFileCompletion&& completion, bool isSizeRequest,
                                   uint8* userBuffer)
    : userBuffer_(userBuffer != nullptr),
      completion_(std::move(completion)),
      isSizeRequest_(isSizeRequest) {
  KEEL_CHECK_MSG(!isSizeRequest || userBuffer == nullptr, "a size query with a buffer");
  // A read holds the caller's buffer from the start, or 0 until it gets one of its own. A size
  // query holds -1 until its work has run.
  result_ = isSizeRequest ? -1 : reinterpret_cast<int64>(userBuffer);
}

void AsyncFileRequest::CollectWorkBeforeDestruction() {
  if (work_ == nullptr) return;
  work_->FinishOrRunHere(true);
  delete work_;
  work_ = nullptr;
}

AsyncFileRequest::~AsyncFileRequest() {
  // Derived destructors must have collected the work: here the derived part is gone, and with it
  // the PerformWork that the work would call.
  KEEL_CHECK_MSG(work_ == nullptr, "a request kind that left its work");
  KEEL_CHECK_MSG(PollCompletion(), "deleting an asynchronous file request that is not finished");
  KEEL_CHECK_MSG(isSizeRequest_ || result_ == 0, "deleting a read request that holds a buffer");
}

void AsyncFileRequest::Start() {
  work_ = new PendingWork(this);
  ThreadPool* pool = IsMultithreadingEnabled() ? GlobalThreadPool() : nullptr;
  work_->Start(pool == nullptr, pool);
  if (pool == nullptr) {
    bool done = false;
    // Without a pool the work has already run, so this only releases work_, and the request is
    // left with nothing to wait for.
    CollectWork(0.0f, &done);
  }
}

void AsyncFileRequest::CollectWork(float seconds, bool* done) {
  *done = true;
  if (work_ == nullptr) return;
  if (!work_->WaitFor(seconds)) {
    *done = false;
    return;
  }
  KEEL_CHECK_MSG(PollCompletion(), "file work done without finishing its request");
  delete work_;
  work_ = nullptr;
}

bool AsyncFileRequest::WaitCompletion(float seconds) {
  // finished_ is set from inside the work, so the PendingWork may still be in use at that moment.
  // The short way out therefore needs it collected as well.
  if (PollCompletion() && work_ == nullptr) return true;
  bool done;
  CollectWork(seconds, &done);
  return PollCompletion() && done;
}

void AsyncFileRequest::Cancel() {
  if (IsFailed()) return;
  // Set before dataReady_, so a thread that sees the data ready also sees the failure and does not
  // take a half-filled result.
  SetFailed();
  dataReady_.store(1, std::memory_order_release);
  // The completion of a finished request has run already and must not run twice.
  if (PollCompletion() || work_ == nullptr) return;
  // Work still queued never runs: it completes here, failed. Running work sees the failure
  // only if it has not looked yet, and finishes on its own.
  if (work_->TakeBackFromPool()) {
    delete work_;
    work_ = nullptr;
    SetComplete();
  }
}

// Data is marked ready first so that the completion can fetch the results. finished_ comes last
// because it permits deletion, so the completion itself must not delete the request.
void AsyncFileRequest::SetComplete() {
  dataReady_.store(1, std::memory_order_release);
  if (completion_.IsBound()) completion_.Invoke(IsFailed(), this);
  finished_.store(1, std::memory_order_release);
}

uint8* AsyncFileRequest::GetReadResults() {
  KEEL_CHECK_MSG(IsDataReady() && !isSizeRequest_, "read results of a request that has none");
  // A failed request answers without looking at result_: after a Cancel its work may still be
  // filling it in. Whatever buffer that work leaves is kept and freed with the request.
  if (IsFailed()) return nullptr;
  auto take = [this]() -> uint8* {
    uint8* buffer = reinterpret_cast<uint8*>(result_);
    // Clearing result_ hands the buffer over: the destructor no longer frees it, a second call
    // gets null, and a precache read stops serving others.
    result_ = 0;
    return buffer;
  };
  Lock* lock = ResultLock();
  if (lock == nullptr) return take();
  ScopedLock hold(*lock);
  return take();
}

int64 AsyncFileRequest::GetSizeResults() const {
  KEEL_CHECK_MSG(IsDataReady() && isSizeRequest_, "size results of a request that has none");
  return IsFailed() ? -1 : result_;
}

AsyncFileReadRequest::AsyncFileReadRequest(AsyncReadFile* file, int64 offset, int64 size,
                                           int32 priorityAndFlags, AsyncFileCompletion&& completion,
                                           uint8* userBuffer)
    : AsyncFileRequest(std::move(completion), false, userBuffer),
      file_(file),
      offset_(offset),
      size_(size),
      priorityAndFlags_(priorityAndFlags) {}

AsyncFileReadRequest::~AsyncFileReadRequest() {
  // The work comes first because it may still be writing to result_, which the steps below
  // release.
  CollectWorkBeforeDestruction();
  // Off the tracked list before the buffer goes: a read served from it copies under the lock,
  // so once it is off no other thread can reach the buffer.
  if (IsPrecache()) {
    ScopedLock hold(file_->trackedLock_);
    const int32 index = file_->tracked_.FindIndex(this);
    KEEL_CHECK_MSG(index >= 0, "a precache read its file does not track");
    file_->tracked_.RemoveAt(index, 1, false);
    KEEL_CHECK(file_->tracked_.FindIndex(this) < 0);
  }
  // A caller's own buffer is forgotten, not freed. Zeroing result_ afterwards is what the base
  // destructor checks for.
  if (PollCompletion() && result_ != 0 && !userBuffer_) MemoryFree(reinterpret_cast<void*>(result_));
  if (PollCompletion()) result_ = 0;
}

Lock* AsyncFileReadRequest::ResultLock() { return IsPrecache() ? &file_->trackedLock_ : nullptr; }

bool AsyncFileReadRequest::TryServeFromTracked() {
  // Precache reads go to the file themselves, and a read to the end has no known range to compare
  // until its work asks the file's size.
  if (IsPrecache() || size_.load(std::memory_order_relaxed) == kToEnd) return false;
  ScopedLock hold(file_->trackedLock_);
  for (AsyncFileReadRequest* other : file_->tracked_) {
    // A failed precache read holds no bytes worth copying.
    if (!other->PollCompletion() || other->IsFailed()) continue;
    // Read once: its owner takes it (GetReadResults) under this lock, never while it is copied.
    const auto* source = reinterpret_cast<const uint8*>(other->result_);
    if (source == nullptr) continue;
    const int64 size = size_.load(std::memory_order_relaxed);
    // A precache of 2000 bytes at 1000 covers up to 3000. One byte at 2999 ends at 3000 and is
    // served; 10 bytes at 2991 end at 3001 and are not.
    if (other->offset_ > offset_ || other->offset_ + other->Size() < offset_ + size) continue;
    KEEL_CHECK_MSG(result_ == 0 || userBuffer_, "a read that holds a buffer of its own already");
    // result_ is nonzero here only when the caller supplied a buffer, which then receives the
    // copy.
    if (result_ == 0) result_ = reinterpret_cast<int64>(MemoryAlloc(uint64(size), 0));
    std::memcpy(reinterpret_cast<void*>(result_), source + (offset_ - other->offset_), size_t(size));
    return true;
  }
  return false;
}

void AsyncFileReadRequest::PerformWork() {
  if (!IsFailed()) {
    FileHandle* handle = file_->TakeHandle();
    if (handle == nullptr) {
      SetFailed();
    } else {
      int64 size = size_.load(std::memory_order_relaxed);
      if (size == kToEnd) {
        // In a file of 5000 bytes, a read to the end from 4000 becomes 1000 bytes, and one from
        // 5000 becomes 0.
        const int64 fileSize = handle->Size();
        // At or past the end there is nothing to read: the request fails.
        size = fileSize > offset_ ? fileSize - offset_ : 0;
        size_.store(size, std::memory_order_release);
      }
      if (size < 1) {
        SetFailed();
      } else {
        if (!userBuffer_) {
          KEEL_CHECK(result_ == 0);
          result_ = reinterpret_cast<int64>(MemoryAlloc(uint64(size), 0));
        }
        KEEL_CHECK(result_ != 0);
        // A short or failed read leaves bytes that are not the file's: the request fails.
        if (!handle->Seek(offset_) || !handle->Read(reinterpret_cast<void*>(result_), size)) {
          SetFailed();
        }
      }
      // Given back before SetComplete, so that a read started after this one finishes can reuse
      // the handle.
      file_->GiveBackHandle(handle);
    }
  }
  // Failed and cancelled work must get here too, because CollectWork checks that work which is
  // done has finished its request.
  SetComplete();
}

AsyncFileSizeRequest::AsyncFileSizeRequest(AsyncReadFile* file, AsyncFileCompletion&& completion)
    : AsyncFileRequest(std::move(completion), true, nullptr), file_(file) {}

void AsyncFileSizeRequest::PerformWork() {
  if (!IsFailed()) {
    KEEL_CHECK(file_->layer_ != nullptr);
    result_ = file_->layer_->FileByteCount(file_->path_.Chars());
    if (result_ < 0) SetFailed();  // a missing file, or one whose size cannot be had
  }
  SetComplete();
}

// noHandleCache_ is worked out from path_, so path_ has to stay declared before it in the class.
AsyncReadFile::AsyncReadFile(FileLayer* layer, const char16* path)
    : layer_(layer), path_(path), noHandleCache_(!path_.EndsWith(kCachedHandleSuffix, CaseMode::Insensitive)) {}

AsyncReadFile::~AsyncReadFile() {
  {
    ScopedLock hold(trackedLock_);
    // Ordinary reads and size queries are not on this list. The caller has to see that their work
    // has ended too, since it uses this file.
    KEEL_CHECK_MSG(tracked_.Count() == 0, "a file deleted while precache reads are alive");
  }
  for (FileHandle*& handle : handles_) {
    delete handle;
    handle = nullptr;
  }
}

FileHandle* AsyncReadFile::TakeHandle() {
  if (noHandleCache_) return layer_->OpenForRead(path_.Chars(), false);
  ScopedLock hold(handleLock_);
  for (FileHandle*& handle : handles_) {
    if (handle != nullptr) {
      FileHandle* taken = handle;
      // Emptying the slot gives the handle a single user. Seek and Read are separate steps, so two
      // reads sharing one could move each other's position.
      handle = nullptr;
      return taken;
    }
  }
  if (openFailed_) return nullptr;
  FileHandle* opened = layer_->OpenForRead(path_.Chars(), false);
  // For files with cached handles a failed open is remembered: later reads that find no cached
  // handle fail without trying again.
  openFailed_ = opened == nullptr;
  return opened;
}

void AsyncReadFile::GiveBackHandle(FileHandle* handle) {
  if (!noHandleCache_) {
    ScopedLock hold(handleLock_);
    for (FileHandle*& slot : handles_) {
      if (slot == nullptr) {
        slot = handle;
        return;
      }
    }
  }
  // Reached for files without a handle cache, and for cached ones when all four slots are taken.
  delete handle;
}

int32 AsyncReadFile::CachedHandleCount() {
  ScopedLock hold(handleLock_);
  int32 count = 0;
  for (FileHandle* handle : handles_) count += handle != nullptr ? 1 : 0;
  return count;
}

AsyncFileRequest* AsyncReadFile::CreateSizeRequest(AsyncFileCompletion&& completion) {
  AsyncFileSizeRequest* request = new AsyncFileSizeRequest(this, std::move(completion));
  request->Start();
  return request;
}

AsyncFileRequest* AsyncReadFile::CreateReadRequest(int64 offset, int64 size, int32 priorityAndFlags,
                                                   AsyncFileCompletion&& completion,
                                                   uint8* userBuffer) {
  // kToEnd is the largest int64, so it passes the size check like an ordinary size.
  KEEL_CHECKF(offset >= 0 && size >= 1, "a file read of %lld bytes at %lld",
              static_cast<long long>(size), static_cast<long long>(offset));
  AsyncFileReadRequest* request =
      new AsyncFileReadRequest(this, offset, size, priorityAndFlags, std::move(completion), userBuffer);
  // Tracked before any work starts, so that the completion may already hand it on.
  if ((priorityAndFlags & AsyncFileReadRequest::kPrecache) != 0) {
    ScopedLock hold(trackedLock_);
    // Other threads can find the request from here on, but TryServeFromTracked passes over it
    // until it is finished.
    tracked_.Add(request);
  }
  if (request->TryServeFromTracked()) {
    // A served read never gets any work, so its completion runs on this thread before the request
    // is returned.
    request->SetComplete();
  } else {
    request->Start();
  }
  return request;
}

AsyncReadFile* OpenAsyncReadFile(FileLayer* layer, const char16* path) {
  if (layer == nullptr || path == nullptr || !layer->HasFile(path)) return nullptr;
  return new AsyncReadFile(layer, path);
}

namespace {

// The variable exists for its initialiser, which registers the factory during static
// initialisation. The lambda is there to return the base type AsyncReadHandle.
const bool g_factoryInstalled = [] {
  SetAsyncReadHandleFactory(
      [](FileLayer* layer, const char16* path) -> AsyncReadHandle* { return OpenAsyncReadFile(layer, path); });
  return true;
}();

}  // namespace

}  // namespace keel
