// Platform memory services: page allocation and reserve/commit/decommit/release of address
// space, with the machine's memory constants and usage figures. The allocators build on these.
#pragma once

#include "keel/base/types.h"

namespace keel {

struct PlatformMemoryConstants {
  uint64 physicalBytes = 0;
  uint64 reserved0 = 0;
  uint64 pageBytes = 0;
  uint64 reserved1 = 0;
  uint64 poolPageBytes = 0;          // 65,536
  uint64 allocationGranularity = 0;  // 0 = use poolPageBytes
  uint64 addressLimitBytes = 0;      // a power of two
  uint32 physicalGB = 0;
};

struct PlatformMemoryFigures {
  PlatformMemoryConstants constants;
  uint64 physicalUsed = 0;
  uint64 physicalPeak = 0;
  uint64 virtualUsed = 0;
  uint64 virtualPeak = 0;
  uint64 physicalAvailable = 0;
  uint64 virtualAvailable = 0;
};

// Address space reserved in granules of VirtualReserveGranularity(); base null means failed.
struct VirtualBlock {
  uint8* base = nullptr;
  uint32 granules = 0;
};

const PlatformMemoryConstants* GetPlatformMemoryConstants();
// The allocation granularity of the constants given (the machine's by default), or 65,536
// when they report 0.
uint32 PlatformMemoryGranularity(const PlatformMemoryConstants& constants);
uint32 PlatformMemoryGranularity();
PlatformMemoryFigures* QueryPlatformMemoryFigures(PlatformMemoryFigures* out);

uint64 VirtualCommitPageSize();      // 4,096
uint64 VirtualReserveGranularity();  // 65,536
// The process's limit of address space in bytes (`ulimit -v`), read at each call; 0: none.
uint64 VirtualAddressSpaceLimit();

// Committed read-write memory aligned to poolPageBytes; null when refused.
void* OsAllocatePages(uint64 size);
void OsFreePages(void* block, uint64 size);
// Hands the whole pages inside [start, start + size) of a read-write mapping (such as a block
// of OsAllocatePages) back to the system with madvise alone: the range stays mapped readable
// and writable and reads zeros until written again, and no mapping is split.
void OsDecommitPages(void* start, uint64 size);
// The same, where the contents need not survive nor read as zeros: the kernel takes the pages
// when it needs memory (MADV_FREE), and a page written again before that costs no fault; a
// kernel without lazy freeing takes them at once.
void OsDecommitPagesLazily(void* start, uint64 size);
// Faults the whole pages inside [start, start + size) of a read-write mapping in at once, as
// writes would one page at a time, leaving their contents as they are; false when the system
// refuses (a kernel without the call, or short of memory), and the pages then fault in as they
// are touched.
bool OsPopulatePages(void* start, uint64 size);
// Whether every whole page inside [start, start + size) of a mapping is in memory now (false
// where the system cannot say).
bool OsPagesResident(const void* start, uint64 size);

// Reserves address space only; base is a multiple of alignment (rounded up to the granularity).
void ReserveVirtualBlock(VirtualBlock* out, uint64 size, uint64 alignment);
// Makes [offset, offset + size) readable and writable, its contents not relied on; false when
// the kernel refuses.
bool CommitVirtualRange(VirtualBlock* block, uint64 offset, uint64 size);
// Gives the pages back at once (as OsDecommitPages) and makes them inaccessible, keeping the
// reservation.
void DecommitVirtualRange(VirtualBlock* block, uint64 offset, uint64 size);
void ReleaseVirtualBlock(VirtualBlock* block);

}  // namespace keel
