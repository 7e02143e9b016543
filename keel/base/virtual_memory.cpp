#include "keel/base/virtual_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "keel/base/check.h"
#include "keel/base/fork_safe_locks.h"

namespace keel {
namespace {

constexpr uint64 kPageBytes = 4096;
constexpr uint64 kGranularity = 65536;

uint64 RoundUp(uint64 value, uint64 multiple) { return (value + multiple - 1) & ~(multiple - 1); }

// Rounds value up to a multiple of a power of two; false when the result would wrap.
bool RoundUpFits(uint64 value, uint64 multiple, uint64* rounded) {
  if (value > ~uint64{0} - (multiple - 1)) return false;
  *rounded = RoundUp(value, multiple);
  return true;
}

// Reserves size bytes at a multiple of alignment by over-reserving and trimming both ends; a
// span that wraps is refused like any size the kernel refuses. Memory handed out whole is
// charged to the system's memory and swap as it is mapped, as malloc's is, so that the kernel
// refuses a block no machine could back; address space that is opened piece by piece later is
// not (`noReserve`).
void* ReserveAligned(uint64 size, uint64 alignment, int protection, bool noReserve) {
  const uint64 extra = alignment > kPageBytes ? alignment : 0;
  if (size > ~uint64{0} - extra) return nullptr;
  const uint64 span = size + extra;
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (noReserve ? MAP_NORESERVE : 0);
  void* raw = mmap(nullptr, span, protection, flags, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uint64 start = reinterpret_cast<uint64>(raw);
  const uint64 aligned = alignment > kPageBytes ? RoundUp(start, alignment) : start;
  if (aligned > start) munmap(raw, aligned - start);
  const uint64 end = start + span;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  return reinterpret_cast<void*>(aligned);
}

// Blocks of whole 64 KiB units up to kCarvedLimit are cut from one aligned reservation shared
// by the process, so that such a block costs no system call of its own: the system is asked
// once per kCarveBytes. A block goes back with one unmap as before.
constexpr uint64 kCarvedLimit = uint64{1} << 20;
constexpr uint64 kCarveBytes = uint64{64} << 20;

struct PageCarver {
  std::mutex lock;
  uint64 next = 0;
  uint64 end = 0;
};
constinit PageCarver g_carver;

// Pools cut pages while they hold their own locks: the carver's lock ranks after theirs.
struct CarverForkLocks final : ForkSafeLocks {
  constexpr CarverForkLocks() : ForkSafeLocks(1) {}
  void LockForFork() override { g_carver.lock.lock(); }
  void UnlockInParent() override { g_carver.lock.unlock(); }
  // Left by the thread that took it for fork, the child's one thread: see the symbol session's.
  void ResetInChild() override { g_carver.lock.unlock(); }
};
constinit CarverForkLocks g_carverForkLocks;

// Registered as the library is loaded, never from inside CarvePages: a pool calls that with its
// own locks held, and fork takes the registry before any pool lock.
__attribute__((constructor(101))) void RegisterCarverForkLocks() { RegisterForkSafeLocks(&g_carverForkLocks); }

void* CarvePages(uint64 bytes) {
  std::lock_guard<std::mutex> hold(g_carver.lock);
  if (g_carver.end - g_carver.next < bytes) {
    void* fresh = ReserveAligned(kCarveBytes, kGranularity, PROT_READ | PROT_WRITE, false);
    if (fresh == nullptr) return nullptr;
    // What the last reservation has left is too small: it goes back.
    if (g_carver.end > g_carver.next) {
      munmap(reinterpret_cast<void*>(g_carver.next), g_carver.end - g_carver.next);
    }
    g_carver.next = reinterpret_cast<uint64>(fresh);
    g_carver.end = g_carver.next + kCarveBytes;
  }
  void* block = reinterpret_cast<void*>(g_carver.next);
  g_carver.next += bytes;
  return block;
}

uint64 ReadStatusKilobytes(const char* key) {
  FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return 0;
  char line[256];
  uint64 value = 0;
  const size_t keyLength = std::strlen(key);
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    if (std::strncmp(line, key, keyLength) == 0) {
      unsigned long long kb = 0;
      if (std::sscanf(line + keyLength, " %llu", &kb) == 1) value = kb * 1024ull;
      break;
    }
  }
  std::fclose(file);
  return value;
}

}  // namespace

const PlatformMemoryConstants* GetPlatformMemoryConstants() {
  static const PlatformMemoryConstants constants = [] {
    PlatformMemoryConstants c;
    struct sysinfo info;
    if (sysinfo(&info) == 0) {
      c.physicalBytes = static_cast<uint64>(info.totalram) * info.mem_unit;
    }
    c.pageBytes = kPageBytes;
    c.poolPageBytes = kGranularity;
    c.allocationGranularity = kGranularity;
    c.addressLimitBytes = 1ull << 47;  // user space of x86-64 with 4-level paging
    c.physicalGB = static_cast<uint32>((c.physicalBytes + (1ull << 30) - 1) >> 30);
    return c;
  }();
  return &constants;
}

uint32 PlatformMemoryGranularity(const PlatformMemoryConstants& constants) {
  const uint64 granularity = constants.allocationGranularity;
  return granularity != 0 ? static_cast<uint32>(granularity) : 65536u;
}

uint32 PlatformMemoryGranularity() {
  return PlatformMemoryGranularity(*GetPlatformMemoryConstants());
}

PlatformMemoryFigures* QueryPlatformMemoryFigures(PlatformMemoryFigures* out) {
  *out = PlatformMemoryFigures{};
  out->constants = *GetPlatformMemoryConstants();
  out->physicalUsed = ReadStatusKilobytes("VmRSS:");
  out->physicalPeak = ReadStatusKilobytes("VmHWM:");
  out->virtualUsed = ReadStatusKilobytes("VmSize:");
  out->virtualPeak = ReadStatusKilobytes("VmPeak:");
  struct sysinfo info;
  if (sysinfo(&info) == 0) {
    out->physicalAvailable = static_cast<uint64>(info.freeram) * info.mem_unit;
  }
  out->virtualAvailable = out->constants.addressLimitBytes > out->virtualUsed
                              ? out->constants.addressLimitBytes - out->virtualUsed
                              : 0;
  return out;
}

uint64 VirtualCommitPageSize() { return kPageBytes; }
uint64 VirtualReserveGranularity() { return kGranularity; }

uint64 VirtualAddressSpaceLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<uint64>(limit.rlim_cur);
}

void* OsAllocatePages(uint64 size) {
  uint64 rounded = 0;
  if (size == 0 || !RoundUpFits(size, kPageBytes, &rounded)) return nullptr;
  if (rounded % kGranularity == 0 && rounded <= kCarvedLimit) return CarvePages(rounded);
  return ReserveAligned(rounded, kGranularity, PROT_READ | PROT_WRITE, false);
}

void OsFreePages(void* block, uint64 size) {
  if (block != nullptr) munmap(block, RoundUp(size, kPageBytes));
}

void OsDecommitPages(void* start, uint64 size) {
  const uint64 from = RoundUp(reinterpret_cast<uint64>(start), kPageBytes);
  const uint64 to = (reinterpret_cast<uint64>(start) + size) & ~(kPageBytes - 1);
  if (start == nullptr || to <= from) return;
  madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void OsDecommitPagesLazily(void* start, uint64 size) {
  const uint64 from = RoundUp(reinterpret_cast<uint64>(start), kPageBytes);
  const uint64 to = (reinterpret_cast<uint64>(start) + size) & ~(kPageBytes - 1);
  if (start == nullptr || to <= from) return;
  // Lazy freeing also spares the other cores the flush of their address translations that
  // an immediate unmap of the pages sends them.
  if (madvise(reinterpret_cast<void*>(from), to - from, MADV_FREE) == 0) return;
  madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

bool OsPopulatePages(void* start, uint64 size) {
  // Set once a kernel answers that it has no such call, so that it is not asked again.
  static constinit std::atomic<bool> unsupported{false};
  const uint64 from = RoundUp(reinterpret_cast<uint64>(start), kPageBytes);
  const uint64 to = (reinterpret_cast<uint64>(start) + size) & ~(kPageBytes - 1);
  if (start == nullptr || to <= from || unsupported.load(std::memory_order_relaxed)) return false;
  if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0) return true;
  if (errno == EINVAL) unsupported.store(true, std::memory_order_relaxed);
  return false;
}

bool OsPagesResident(const void* start, uint64 size) {
  const uint64 from = RoundUp(reinterpret_cast<uint64>(start), kPageBytes);
  const uint64 to = (reinterpret_cast<uint64>(start) + size) & ~(kPageBytes - 1);
  if (start == nullptr || to <= from) return false;
  unsigned char pages[64];
  for (uint64 at = from; at < to; at += sizeof(pages) * kPageBytes) {
    const uint64 bytes = to - at < sizeof(pages) * kPageBytes ? to - at : sizeof(pages) * kPageBytes;
    if (mincore(reinterpret_cast<void*>(at), bytes, pages) != 0) return false;
    for (uint64 i = 0; i < bytes / kPageBytes; ++i) {
      if ((pages[i] & 1) == 0) return false;
    }
  }
  return true;
}

void ReserveVirtualBlock(VirtualBlock* out, uint64 size, uint64 alignment) {
  out->base = nullptr;
  out->granules = 0;
  uint64 rounded = 0;
  uint64 align = 0;
  if (!RoundUpFits(size == 0 ? 1 : size, kGranularity, &rounded) ||
      !RoundUpFits(alignment == 0 ? kGranularity : alignment, kGranularity, &align)) {
    return;
  }
  if (rounded / kGranularity > 0xFFFFFFFFull) return;
  void* base = ReserveAligned(rounded, align, PROT_NONE, true);
  if (base == nullptr) return;
  out->base = static_cast<uint8*>(base);
  out->granules = static_cast<uint32>(rounded / kGranularity);
}

bool CommitVirtualRange(VirtualBlock* block, uint64 offset, uint64 size) {
  KEEL_CHECK(block->base != nullptr);
  const uint64 start = offset & ~(kPageBytes - 1);
  const uint64 end = RoundUp(offset + size, kPageBytes);
  KEEL_CHECK_MSG(end <= uint64{block->granules} * kGranularity, "commit outside the reservation");
  return mprotect(block->base + start, end - start, PROT_READ | PROT_WRITE) == 0;
}

void DecommitVirtualRange(VirtualBlock* block, uint64 offset, uint64 size) {
  KEEL_CHECK(block->base != nullptr);
  const uint64 start = RoundUp(offset, kPageBytes);
  const uint64 end = (offset + size) & ~(kPageBytes - 1);
  if (end <= start) return;
  OsDecommitPages(block->base + start, end - start);
  mprotect(block->base + start, end - start, PROT_NONE);
}

void ReleaseVirtualBlock(VirtualBlock* block) {
  if (block->base != nullptr) munmap(block->base, uint64{block->granules} * kGranularity);
  block->base = nullptr;
  block->granules = 0;
}

}  // namespace keel
