// LockFreeLinkPool: the one process-wide pool of small links from which every lock-free list
// and queue is built. Links are addressed by a 26-bit index (0 = no link) instead of a pointer.
#pragma once

#include <atomic>

#include "keel/base/types.h"

namespace keel {

// One pool link. Other threads may still read a link's fields after it was freed, so each
// field is atomic; the lists publish them with their head's compare-exchange.
struct LockFreeLink {
  // The queue's next word: bits 0-25 the next link index, bits 26-63 a counter. Freeing a link
  // clears the index and keeps the counter, so a stale compare-exchange fails after reuse.
  std::atomic<uint64> word{0};
  // The user's value. While the link lies in a thread's cache, the low 32 bits hold the next
  // link of the same bundle.
  std::atomic<uint64> payload{0};
  // The next link of a LockFreeLinkList or ClosableLinkList; 0 ends the chain.
  std::atomic<uint32> nextIndex{0};

  void* Payload() const {
    return reinterpret_cast<void*>(payload.load(std::memory_order_relaxed));
  }
  void SetPayload(void* value) {
    payload.store(reinterpret_cast<uint64>(value), std::memory_order_relaxed);
  }
};

namespace lock_free_internal {
// Link i lies in page i / 16384 at slot i % 16384; pages are installed on first use and never
// freed.
extern std::atomic<LockFreeLink*> g_linkPages[4096];
}  // namespace lock_free_internal

class LockFreeLinkPool {
 public:
  LockFreeLinkPool() = delete;

  static constexpr uint32 kLinksPerPage = 16384;
  static constexpr uint32 kPageCount = 4096;
  static constexpr uint32 kMaxLinks = kLinksPerPage * kPageCount;  // 67,108,864
  // Links move between a thread's cache and the shared list in bundles of this many; a thread
  // keeps at most two bundles.
  static constexpr int32 kBundleSize = 64;

  // A cleared link (payload 0); never 0. Running past kMaxLinks is fatal.
  static uint32 AllocateLink();
  // Gives a link back to the calling thread's cache. Index 0 is a checked error.
  static void FreeLink(uint32 index);

  // The link with this index; the index must have been handed out.
  static LockFreeLink* Link(uint32 index) {
    return lock_free_internal::g_linkPages[index / kLinksPerPage].load(
               std::memory_order_acquire) +
           index % kLinksPerPage;
  }
};

}  // namespace keel
