// ReadResult: the counted result of a cached file read, pointing into pinned block cache
// slots (CachedReadResult) or owning one file request and later its buffer
// (UncachedReadResult).
#pragma once

#include <atomic>

#include "keel/base/types.h"

namespace keel {

class AsyncFileRequest;
class CachedFileReader;

// Deleted when its count reaches 0. Read it only once the events handed out with it have
// completed.
class ReadResult {
 public:
  int32 AddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32 Release();
  int32 GetRefCount() const { return refCount_.load(std::memory_order_relaxed); }

  // The byte at offset of the range (offset in [0, size), checked) and in *outLength how
  // many may be read from there in one piece, at most maxLength. A failed read gives null
  // and 0.
  virtual const uint8* GetSpan(int64* outLength, int64 offset, int64 maxLength) = 0;
  // Whether some byte of the range could not be read (the file failed, or the range lies
  // past its end): then the bytes are not the file's.
  virtual bool IsFailed() = 0;
  int64 Size() const { return size_; }

 protected:
  explicit ReadResult(int64 size) : size_(size) {}
  virtual ~ReadResult() = default;

  int64 size_;

 private:
  std::atomic<int32> refCount_{0};
};

// The blocks of the range stay pinned while it lives; spans point into the cache's memory
// and never cross a block boundary.
class CachedReadResult final : public ReadResult {
 public:
  // One allocation holding the slot list. The reader must outlive the result.
  static CachedReadResult* Create(const CachedFileReader* reader, int64 offset,
                                  int64 offsetInFirstBlock, int64 size, int32 numBlocks);
  static void operator delete(void* pointer);

  const uint8* GetSpan(int64* outLength, int64 offset, int64 maxLength) override;
  bool IsFailed() override;

  int32 NumBlocks() const { return numBlocks_; }
  // The slot list lies right behind the object, in the same allocation.
  int32* Slots() { return reinterpret_cast<int32*>(this + 1); }

 private:
  CachedReadResult(const CachedFileReader* reader, int64 offset, int64 offsetInFirstBlock,
                   int64 size, int32 numBlocks);
  // Asked before the size was known, the range may reach past the end of the file.
  bool PastTheEnd() const;
  // Unpins every slot under the cache lock.
  ~CachedReadResult() override;

  const CachedFileReader* reader_;
  int64 offset_;
  int64 offsetInFirstBlock_;
  int32 numBlocks_;
};

// One read of the whole range into a buffer of the request's; used when the cache had too
// few free slots. The first span waits for the read.
class UncachedReadResult final : public ReadResult {
 public:
  // request null: a read that failed before it started (no buffer, no wait).
  UncachedReadResult(AsyncFileRequest* request, int64 size);

  const uint8* GetSpan(int64* outLength, int64 offset, int64 maxLength) override;
  bool IsFailed() override;
  // The buffer, taken from the request on the first call (which waits for it); null when the
  // read failed.
  uint8* TakeBuffer();

 private:
  ~UncachedReadResult() override;

  uint8* buffer_ = nullptr;
  AsyncFileRequest* request_;
  bool failed_ = false;
};

}  // namespace keel
