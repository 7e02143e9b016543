// The page source of a pooled allocator's own bookkeeping: one large reservation handed out in
// page steps and made accessible as they are taken, so that bookkeeping never needs a mapping
// of its own, nor memory of the global allocator the pooled allocator may itself be, and strict
// overcommit accounting charges only what was taken.
#pragma once

#include <atomic>
#include <new>

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/base/virtual_memory.h"

namespace keel {

class BookkeepingPages {
 public:
  BookkeepingPages() = default;
  BookkeepingPages(const BookkeepingPages&) = delete;
  BookkeepingPages& operator=(const BookkeepingPages&) = delete;

  // Reserves reserveBytes of address space; false when the system refuses.
  bool Init(uint64 reserveBytes, uint32 pageBytes);

  // Gives the whole reservation back; for an owner that is destroyed.
  void Release();

  // Fresh zero-filled pages for bytes rounded up to the page; null when the reservation is
  // used up. Safe from any thread; pages are never given back.
  void* Take(uint64 bytes);
  uint64 RoundedSize(uint64 bytes) const { return (bytes + pageBytes_ - 1) & ~uint64{pageBytes_ - 1}; }

  uint64 BytesTaken() const { return used_.load(std::memory_order_relaxed); }
  uint64 BytesCommitted() const { return committed_.load(std::memory_order_relaxed); }

  // Around a fork (the lock that guards commits is the last an owner takes).
  void LockForFork() { commitLock_.Enter(); }
  void UnlockAfterFork() { commitLock_.Leave(); }
  void ResetAfterFork() { new (&commitLock_) Lock(); }

 private:
  // Makes the reservation accessible up to at least end bytes, in steps of kCommitStep.
  bool CommitTo(uint64 end);
  static constexpr uint64 kCommitStep = uint64{1} << 20;

  VirtualBlock block_;
  uint64 capacity_ = 0;
  uint32 pageBytes_ = 4096;
  std::atomic<uint64> used_{0};
  std::atomic<uint64> committed_{0};
  Lock commitLock_;
};

}  // namespace keel
