/*
 * Gives callers of a file read a counted object from which they fetch the bytes span by span. The
 * cached kind maps an offset to a pinned cache slot and unpins its slots when destroyed. The
 * uncached kind holds a request until TakeBuffer waits for it, keeps its outcome and buffer, and
 * deletes it; its spans, failure test and destructor all go through that step first.
 */
#include "keel/io/cache/read_result.h"

#include <algorithm>
#include <new>

#include "keel/io/cache/async_read_file.h"
#include "keel/io/cache/block_cache.h"
#include "keel/io/cache/cached_file_reader.h"
#include "keel/memory/memory_front_end.h"
#include "keel/base/check.h"

namespace keel {

int32 ReadResult::Release() {
  // fetch_sub returns the old count, so 1 is taken off again to get what is left. The count starts
  // at 0, so a Release with no AddRef before it gives -1 and fails the check.
  const int32 left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  KEEL_CHECK_MSG(left >= 0, "a read result released once too often");
  if (left == 0) delete this;
  return left;
}

CachedReadResult* CachedReadResult::Create(const CachedFileReader* reader, int64 offset,
                                           int64 offsetInFirstBlock, int64 size, int32 numBlocks) {
  KEEL_CHECK(numBlocks >= 1);
  static_assert(alignof(CachedReadResult) >= alignof(int32));
  // Room for the object and one int32 per block behind it: 3 blocks add 12 bytes.
  const uint64 bytes = sizeof(CachedReadResult) + uint64(numBlocks) * sizeof(int32);
  void* memory = MemoryAlloc(bytes, 8);
  return ::new (memory) CachedReadResult(reader, offset, offsetInFirstBlock, size, numBlocks);
}

// Release deletes through the virtual destructor, which selects this operator, so memory from
// MemoryAlloc goes back through MemoryFree.
void CachedReadResult::operator delete(void* pointer) { MemoryFree(pointer); }

CachedReadResult::CachedReadResult(const CachedFileReader* reader, int64 offset,
                                   int64 offsetInFirstBlock, int64 size, int32 numBlocks)
    : ReadResult(size),
      reader_(reader),
      offset_(offset),
      offsetInFirstBlock_(offsetInFirstBlock),
      numBlocks_(numBlocks) {
  for (int32 i = 0; i < numBlocks; ++i) Slots()[i] = -1;
}

CachedReadResult::~CachedReadResult() {
  BlockCache& cache = BlockCache::Get();
  ScopedLock hold(cache.lock);
  for (int32 i = 0; i < numBlocks_; ++i) {
    // The constructor fills the list with -1, so whoever creates the result must set each slot
    // before the last Release.
    KEEL_CHECK(Slots()[i] != -1);
    cache.UnpinSlot(Slots()[i]);
  }
}

const uint8* CachedReadResult::GetSpan(int64* outLength, int64 offset, int64 maxLength) {
  KEEL_CHECKF(offset >= 0 && offset < size_, "a span at %lld of a read of %lld bytes",
              static_cast<long long>(offset), static_cast<long long>(size_));
  // The slots start at a block boundary, which may lie before the range. With blocks of 4096
  // bytes, offset 4000 and offsetInFirstBlock_ 200 would give position 4200: block 1, byte 104.
  const int64 position = offset + offsetInFirstBlock_;
  const int64 block = position / BlockCache::kBlockBytes;
  const int64 within = position % BlockCache::kBlockBytes;
  BlockCache& cache = BlockCache::Get();
  if (cache.IsSlotFailed(Slots()[block]) || PastTheEnd()) {
    *outLength = 0;
    return nullptr;
  }
  *outLength = std::min<int64>(BlockCache::kBlockBytes - within, maxLength);
  return cache.GetBlockMemory(Slots()[block]) + within;
}

bool CachedReadResult::PastTheEnd() const {
  const int64 fileSize = reader_->FileSize();
  return fileSize < offset_ + size_;
}

bool CachedReadResult::IsFailed() {
  if (PastTheEnd()) return true;
  BlockCache& cache = BlockCache::Get();
  for (int32 i = 0; i < numBlocks_; ++i) {
    if (cache.IsSlotFailed(Slots()[i])) return true;
  }
  return false;
}

UncachedReadResult::UncachedReadResult(AsyncFileRequest* request, int64 size)
    : ReadResult(size), request_(request), failed_(request == nullptr) {}

UncachedReadResult::~UncachedReadResult() {
  // Finishes a read still under way and takes over its buffer, so the request is gone before the
  // buffer is freed.
  TakeBuffer();
  KEEL_CHECK(request_ == nullptr);
  MemoryFree(buffer_);
}

uint8* UncachedReadResult::TakeBuffer() {
  if (request_ == nullptr) return buffer_;
  KEEL_CHECK(buffer_ == nullptr);
  if (!request_->PollCompletion()) request_->WaitCompletion(0.0f);
  KEEL_CHECK_MSG(request_->IsDataReady() && !request_->IsSizeRequest(),
                 "an uncached result whose read is not done");
  // Outcome and buffer are both copied out before the request is deleted; later calls find
  // request_ null and return the kept buffer.
  failed_ = request_->IsFailed();
  buffer_ = request_->GetReadResults();
  delete request_;
  request_ = nullptr;
  return buffer_;
}

const uint8* UncachedReadResult::GetSpan(int64* outLength, int64 offset, int64 maxLength) {
  uint8* buffer = TakeBuffer();
  KEEL_CHECKF(offset >= 0 && offset < size_, "a span at %lld of a read of %lld bytes",
              static_cast<long long>(offset), static_cast<long long>(size_));
  if (buffer == nullptr) {
    *outLength = 0;
    return nullptr;
  }
  *outLength = std::min(size_ - offset, maxLength);
  return buffer + offset;
}

bool UncachedReadResult::IsFailed() {
  TakeBuffer();
  return failed_ || buffer_ == nullptr;
}

}  // namespace keel
