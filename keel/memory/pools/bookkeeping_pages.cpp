#include "keel/memory/pools/bookkeeping_pages.h"

#include "keel/base/check.h"
#include "keel/platform/read_write_reservation.h"

namespace keel {

bool BookkeepingPages::Init(uint64 reserveBytes, uint32 pageBytes) {
  KEEL_CHECK(pageBytes != 0 && (pageBytes & (pageBytes - 1)) == 0);
  pageBytes_ = pageBytes;
  ReserveReadWriteBlock(&block_, reserveBytes, pageBytes);
  if (block_.base == nullptr) return false;
  capacity_ = uint64{block_.granules} * VirtualReserveGranularity();
  return true;
}

void BookkeepingPages::Release() {
  if (block_.base != nullptr) ReleaseVirtualBlock(&block_);
  capacity_ = 0;
  used_.store(0, std::memory_order_relaxed);
}

void* BookkeepingPages::Take(uint64 bytes) {
  const uint64 rounded = RoundedSize(bytes == 0 ? 1 : bytes);
  if (block_.base == nullptr || rounded < bytes) return nullptr;
  uint64 offset = used_.load(std::memory_order_relaxed);
  do {
    if (rounded > capacity_ - offset) return nullptr;
  } while (!used_.compare_exchange_weak(offset, offset + rounded, std::memory_order_relaxed));
  return block_.base + offset;
}

}  // namespace keel
