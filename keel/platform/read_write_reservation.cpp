/*
 * Maps anonymous read-write memory at a chosen alignment and gives page ranges inside it back to
 * the system. A block's base stays null on every path that does not end in a finished mapping.
 */
#include "keel/platform/read_write_reservation.h"

#include <sys/mman.h>

#include "keel/base/check.h"

namespace keel {
namespace {

// The mask works only for a power of two: 5000 with 4096 gives 8192. Near the top of the range the
// sum wraps to a small number, which callers must check for.
uint64 RoundUp(uint64 value, uint64 multiple) { return (value + multiple - 1) & ~(multiple - 1); }

}  // namespace

void ReserveReadWriteBlock(VirtualBlock* out, uint64 size, uint64 alignment, ReservationCharge charge) {
  const uint64 granularity = VirtualReserveGranularity();
  const uint64 page = VirtualCommitPageSize();
  out->base = nullptr;
  out->granules = 0;
  // A size of 0 still takes one granule. A wrapped sum, or a granule count too large for the
  // 32-bit field, is refused.
  const uint64 rounded = RoundUp(size == 0 ? 1 : size, granularity);
  if (rounded < size || rounded / granularity > 0xFFFFFFFFull) return;
  const uint64 align = alignment > page ? alignment : page;
  if ((align & (align - 1)) != 0) return;
  const uint64 extra = align > page ? align : 0;
  if (rounded + extra < rounded) return;
  // Over-reserve by the alignment and trim both ends, so the kept part starts aligned.
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (charge == ReservationCharge::kTouchedPages ? MAP_NORESERVE : 0);
  void* raw = mmap(nullptr, rounded + extra, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (raw == MAP_FAILED) return;
  const uint64 start = reinterpret_cast<uint64>(raw);
  // With align and rounded both 0x10000 and start 0x7000, aligned is 0x10000: 0x9000 bytes go in
  // front and 0x7000 behind.
  const uint64 aligned = RoundUp(start, align);
  if (aligned > start) munmap(raw, aligned - start);
  const uint64 end = start + rounded + extra;
  if (end > aligned + rounded) munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
  out->base = reinterpret_cast<uint8*>(aligned);
  out->granules = static_cast<uint32>(rounded / granularity);
}

void DecommitReadWriteRange(VirtualBlock* block, uint64 offset, uint64 size) {
  KEEL_CHECK(block->base != nullptr);
  const uint64 end = (offset + size) & ~(VirtualCommitPageSize() - 1);
  KEEL_CHECK_MSG(end <= uint64{block->granules} * VirtualReserveGranularity(),
                 "decommit outside the reservation");
  OsDecommitPages(block->base + offset, size);
}

}  // namespace keel
