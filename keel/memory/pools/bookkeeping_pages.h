// The page source of a pooled allocator's own bookkeeping: one large read-write reservation
// handed out in page steps, so that bookkeeping never needs a mapping of its own, nor memory
// of the global allocator the pooled allocator may itself be.
#pragma once

#include <atomic>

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

 private:
  VirtualBlock block_;
  uint64 capacity_ = 0;
  uint32 pageBytes_ = 4096;
  std::atomic<uint64> used_{0};
};

}  // namespace keel
