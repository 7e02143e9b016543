// GuardPageAllocator: an allocator that gives every block pages of its own beside an
// inaccessible guard page, so a touch past the block's end (or before its start) faults, and a
// freed block's pages become inaccessible too.
#pragma once

#include "keel/memory/allocator.h"

namespace keel {

// Each block gets a range of address space: its committed pages and one guard page, after the
// block (overrun mode, the block ending where its pages end) or before it (underrun mode).
// Freeing a block makes its whole range inaccessible again; the address space is never reused.
// Ranges are cut from reservations of kMinimumReservation (or a block's range, when larger);
// where the system refuses that, as under a limit of address space, from smaller ones.
// The 32 bytes before each block hold its header. Not safe for concurrent calls: it answers
// HandlesOwnLocking false, so the global allocator puts a lock around it.
class GuardPageAllocator : public Allocator {
 public:
  static constexpr uint64 kLiveMarker = 0xdeadbeefdeadbeefull;
  static constexpr uint64 kMinimumReservation = uint64{1} << 30;

  struct BlockHeader {
    uint8* reservationStart;  // the first byte of the block's range
    uint64 rangeBytes;        // the whole range, guard page included
    uint64 alignedSize;       // the request rounded up to its alignment
    uint64 marker;            // kLiveMarker while the block lives
  };
  static_assert(sizeof(BlockHeader) == 32);

  explicit GuardPageAllocator(bool underrunMode);

  // Null when address space or pages cannot be had.
  void* TryAllocate(uint64 size, uint32 alignment) override;
  void* Allocate(uint64 size, uint32 alignment) override;
  void* TryReallocate(void* block, uint64 newSize, uint32 alignment) override;
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override;
  void Free(void* block) override;
  // The block's aligned size.
  bool BlockSizeOf(void* block, uint64* outSize) override;
  const char16* DisplayName() override {
    return underrunMode_ ? u"GuardPageAllocatorUnderrun" : u"GuardPageAllocator";
  }

  uint64 PageBytes() const { return pageBytes_; }
  bool IsUnderrunMode() const { return underrunMode_; }
  static const BlockHeader* HeaderOf(const void* block) {
    return static_cast<const BlockHeader*>(block) - 1;
  }

 private:
  void* Resize(void* block, uint64 newSize, uint32 alignment, bool report);

  uint64 pageBytes_;
  bool underrunMode_;
  uint8* cursor_ = nullptr;
  uint8* reservationEnd_ = nullptr;
};

}  // namespace keel
