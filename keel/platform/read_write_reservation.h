// Read-write reservations: address space mapped readable and writable without backing, for
// allocators that commit and decommit many small spans inside one mapping.
#pragma once

#include "keel/base/types.h"
#include "keel/base/virtual_memory.h"

namespace keel {

// Reserves size bytes (rounded up to VirtualReserveGranularity()) readable and writable, with
// no swap or memory charged until a page is touched; base is a multiple of alignment. The base
// is null when the system refuses. Pages read zero until written. ReleaseVirtualBlock frees it.
void ReserveReadWriteBlock(VirtualBlock* out, uint64 size, uint64 alignment);

// Hands the whole pages inside [offset, offset + size) back to the system at once
// (OsDecommitPages): the range stays mapped and reads zeros, and the process's resident bytes
// fall by the pages. Committing needs no call: a touch commits.
void DecommitReadWriteRange(VirtualBlock* block, uint64 offset, uint64 size);

}  // namespace keel
