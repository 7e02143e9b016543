/*
 * Hands out pages by advancing an offset through one reservation, without a lock for the offset
 * itself. Take claims a range first, and only a range reaching past the committed end goes through
 * CommitTo, which serializes growth under commitLock_. Init has to succeed before Take can return
 * memory.
 */
#include "keel/memory/pools/bookkeeping_pages.h"

#include "keel/base/check.h"

namespace keel {

bool BookkeepingPages::Init(uint64 reserveBytes, uint32 pageBytes) {
  KEEL_CHECK(pageBytes != 0 && (pageBytes & (pageBytes - 1)) == 0);
  pageBytes_ = pageBytes;
  ReserveVirtualBlock(&block_, reserveBytes, pageBytes);
  if (block_.base == nullptr) return false;
  capacity_ = uint64{block_.granules} * VirtualReserveGranularity();
  committed_.store(0, std::memory_order_relaxed);
  return true;
}

void BookkeepingPages::Release() {
  if (block_.base != nullptr) ReleaseVirtualBlock(&block_);
  capacity_ = 0;
  used_.store(0, std::memory_order_relaxed);
  committed_.store(0, std::memory_order_relaxed);
}

bool BookkeepingPages::CommitTo(uint64 end) {
  ScopedLock hold(commitLock_);
  const uint64 committed = committed_.load(std::memory_order_relaxed);
  // Another thread may have committed this far while the lock was awaited.
  if (end <= committed) return true;
  const uint64 granule = VirtualReserveGranularity();
  // Grows by at least 1 MiB where capacity_ allows: from 0, a request ending at 4096 commits 1
  // MiB.
  uint64 to = end > committed + kCommitStep ? end : committed + kCommitStep;
  to = (to + granule - 1) & ~(granule - 1);
  if (to > capacity_) to = capacity_;
  if (!CommitVirtualRange(&block_, committed, to - committed)) return false;
  committed_.store(to, std::memory_order_release);
  return true;
}

void* BookkeepingPages::Take(uint64 bytes) {
  const uint64 rounded = RoundedSize(bytes == 0 ? 1 : bytes);
  // A size near 2^64 wraps to a smaller value when rounded, and is refused here.
  if (block_.base == nullptr || rounded < bytes) return nullptr;
  uint64 offset = used_.load(std::memory_order_relaxed);
  do {
    if (rounded > capacity_ - offset) return nullptr;
  } while (!used_.compare_exchange_weak(offset, offset + rounded, std::memory_order_relaxed));
  // Pages taken but never made accessible (the system refused) stay taken: nothing reads them.
  if (offset + rounded > committed_.load(std::memory_order_acquire) && !CommitTo(offset + rounded)) {
    return nullptr;
  }
  return block_.base + offset;
}

}  // namespace keel
