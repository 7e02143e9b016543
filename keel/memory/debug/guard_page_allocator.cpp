#include "keel/memory/debug/guard_page_allocator.h"

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/debugger.h"
#include "keel/base/virtual_memory.h"
#include "keel/memory/out_of_memory.h"

namespace keel {
namespace {

constexpr uint64 kHeaderBytes = sizeof(GuardPageAllocator::BlockHeader);
// Far beyond any address space; keeps the size arithmetic below from wrapping.
constexpr uint64 kLargestRequest = uint64{1} << 56;

uint64 RoundUp(uint64 value, uint64 multiple) { return (value + multiple - 1) & ~(multiple - 1); }

}  // namespace

GuardPageAllocator::GuardPageAllocator(bool underrunMode)
    : pageBytes_(GetPlatformMemoryConstants()->pageBytes), underrunMode_(underrunMode) {
  KEEL_CHECK_MSG(pageBytes_ != 0 && (pageBytes_ & (pageBytes_ - 1)) == 0,
                 "the page size must be a power of two");
}

void* GuardPageAllocator::TryAllocate(uint64 size, uint32 alignment) {
  KEEL_CHECK_MSG((alignment & (alignment - 1)) == 0, "alignment must be a power of two");
  if (size > kLargestRequest) return nullptr;
  const uint64 wanted = size != 0 ? size : 1;
  const uint64 a = alignment > 16 ? alignment : 16;
  const uint64 alignedSize = RoundUp(wanted, a);
  // Underrun mode: the block starts after its header, at the first aligned place.
  const uint64 dataOffset = RoundUp(kHeaderBytes, a);
  const uint64 committed =
      RoundUp(underrunMode_ ? dataOffset + alignedSize : alignedSize + kHeaderBytes, pageBytes_);
  const uint64 range = committed + pageBytes_;
  // An alignment beyond a page needs up to that many bytes of inaccessible pages in front.
  const uint64 extra = a > pageBytes_ ? a - pageBytes_ : 0;

  const uint64 needed = range + extra;
  if (cursor_ == nullptr || static_cast<uint64>(reservationEnd_ - cursor_) < needed) {
    VirtualBlock reservation;
    uint64 bytes = needed > kMinimumReservation ? needed : kMinimumReservation;
    ReserveVirtualBlock(&reservation, bytes, pageBytes_);
    // Under a limit of address space (`ulimit -v`) a whole gibibyte may be refused where the
    // block's own range is not: halve the reservation down to that before giving up.
    while (reservation.base == nullptr && bytes > needed) {
      bytes = bytes / 2 > needed ? bytes / 2 : needed;
      ReserveVirtualBlock(&reservation, bytes, pageBytes_);
    }
    if (reservation.base == nullptr) return nullptr;
    // Earlier reservations stay as they are, with their freed ranges inaccessible.
    cursor_ = reservation.base;
    reservationEnd_ = reservation.base + uint64{reservation.granules} * VirtualReserveGranularity();
  }

  uint8* const start = cursor_;
  const uint64 startAddress = reinterpret_cast<uint64>(start);
  // Where the committed pages start, so that the block lands aligned.
  const uint64 pagesAt = underrunMode_ ? startAddress + pageBytes_ : startAddress;
  const uint64 alignedEnd = underrunMode_ ? pagesAt + dataOffset : pagesAt + committed;
  const uint64 pad = (a - alignedEnd % a) % a;
  cursor_ += pad + range;

  VirtualBlock span{start, 0};
  span.granules = static_cast<uint32>(RoundUp(pad + range, VirtualReserveGranularity()) /
                                      VirtualReserveGranularity());
  const uint64 commitOffset = pad + (underrunMode_ ? pageBytes_ : 0);
  if (!CommitVirtualRange(&span, commitOffset, committed)) return nullptr;

  uint8* const pages = start + commitOffset;
  uint8* const block = underrunMode_ ? pages + dataOffset : pages + committed - alignedSize;
  auto* header = reinterpret_cast<BlockHeader*>(block) - 1;
  header->reservationStart = start;
  header->rangeBytes = pad + range;
  header->alignedSize = alignedSize;
  header->marker = kLiveMarker;
  return block;
}

void* GuardPageAllocator::Allocate(uint64 size, uint32 alignment) {
  void* block = TryAllocate(size, alignment);
  if (block == nullptr) OutOfMemoryReport(size, alignment);
  return block;
}

void* GuardPageAllocator::Resize(void* block, uint64 newSize, uint32 alignment, bool report) {
  if (newSize == 0) {
    Free(block);
    return nullptr;
  }
  void* moved = TryAllocate(newSize, alignment);
  if (moved == nullptr) {
    // The caller keeps the old block.
    if (report) OutOfMemoryReport(newSize, alignment);
    return nullptr;
  }
  if (block != nullptr) {
    const uint64 oldSize = HeaderOf(block)->alignedSize;
    std::memcpy(moved, block, newSize < oldSize ? newSize : oldSize);
    Free(block);
  }
  return moved;
}

void* GuardPageAllocator::TryReallocate(void* block, uint64 newSize, uint32 alignment) {
  return Resize(block, newSize, alignment, false);
}

void* GuardPageAllocator::Reallocate(void* block, uint64 newSize, uint32 alignment) {
  return Resize(block, newSize, alignment, true);
}

void GuardPageAllocator::Free(void* block) {
  if (block == nullptr) return;
  const BlockHeader header = *HeaderOf(block);
  if (header.marker != kLiveMarker && IsDebuggerPresent()) DebugBreak();
  // A write just before the block spoils the marker but leaves the range fields; a header that
  // no longer describes a range around the block is not trusted with a decommit.
  const auto* address = static_cast<const uint8*>(block);
  const uint64 start = reinterpret_cast<uint64>(header.reservationStart);
  const bool rangeHoldsBlock =
      start % pageBytes_ == 0 && header.rangeBytes % pageBytes_ == 0 &&
      address - kHeaderBytes >= header.reservationStart && header.alignedSize != 0 &&
      header.rangeBytes <= ~uint64{0} - start &&
      reinterpret_cast<uint64>(address) - start <= header.rangeBytes &&
      header.alignedSize <= header.rangeBytes - (reinterpret_cast<uint64>(address) - start);
  if (!rangeHoldsBlock) return;
  // The range stays reserved and inaccessible: any later touch of the block faults.
  VirtualBlock span{header.reservationStart, 0};
  span.granules = static_cast<uint32>(RoundUp(header.rangeBytes, VirtualReserveGranularity()) /
                                      VirtualReserveGranularity());
  DecommitVirtualRange(&span, 0, header.rangeBytes);
}

bool GuardPageAllocator::BlockSizeOf(void* block, uint64* outSize) {
  *outSize = block != nullptr ? HeaderOf(block)->alignedSize : 0;
  return true;
}

}  // namespace keel
