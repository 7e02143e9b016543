// Read-write reservations: address space mapped readable and writable without backing, for
// allocators that commit and decommit many small spans inside one mapping.
#pragma once

#include "keel/base/types.h"
#include "keel/base/virtual_memory.h"

namespace keel {

// What the system charges a read-write reservation to its memory and swap: only the pages
// touched (for ranges an allocator opens span by span), or the whole block as it is mapped, as
// malloc's blocks are, so that a block larger than the machine could back is refused at once
// rather than met by the out-of-memory killer at its first use.
enum class ReservationCharge : uint8 { kTouchedPages, kWhole };

// Reserves size bytes (rounded up to VirtualReserveGranularity()) readable and writable,
// charged as `charge` says; base is a multiple of alignment. The base is null when the system
// refuses. Pages read zero until written. ReleaseVirtualBlock frees it.
void ReserveReadWriteBlock(VirtualBlock* out, uint64 size, uint64 alignment,
                           ReservationCharge charge = ReservationCharge::kTouchedPages);

// Hands the whole pages inside [offset, offset + size) back to the system at once
// (OsDecommitPages): the range stays mapped and reads zeros, and the process's resident bytes
// fall by the pages. Committing needs no call: a touch commits.
void DecommitReadWriteRange(VirtualBlock* block, uint64 offset, uint64 size);

}  // namespace keel
