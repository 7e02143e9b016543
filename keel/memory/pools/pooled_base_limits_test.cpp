// The pooled base under a limit of address space (`ulimit -v`): a program starts and its global
// allocator serves it, on smaller class ranges or, where even those are refused, on the C
// runtime heap.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "keel/base/address_limit_testing.h"
#include "keel/base/virtual_memory.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/platform_base_allocator.h"
#include "keel/memory/pools/configurable_pool_allocator.h"
#include "keel/memory/pools/hashed_pool_allocator.h"
#include "keel/memory/pools/locked_pool_allocator.h"
#include "keel/memory/pools/pooled_base_allocator.h"
#include "keel/memory/pools/range_pool_allocator.h"

namespace keel {
namespace {

// Every size up to 4 MiB and more 64 KiB blocks than the smallest class range holds, each
// written whole and read back, through the given allocation and free.
template <typename Allocate, typename Free>
void ExpectEverySizeServed(Allocate allocate, Free free) {
  for (uint64 size = 16; size <= (uint64{4} << 20); size += size / 3 + 16) {
    void* block = allocate(size);
    ASSERT_NE(block, nullptr) << size;
    std::memset(block, 0x6B, size);
    free(block);
  }
  std::vector<void*> blocks;
  for (int i = 0; i < 40; ++i) {
    blocks.push_back(allocate(65536));
    ASSERT_NE(blocks.back(), nullptr) << i;
    std::memset(blocks.back(), i, 65536);
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(static_cast<uint8*>(blocks[i])[65535], i);
    free(blocks[i]);
  }
}

void ExpectEverySizeServed(Allocator& allocator) {
  ExpectEverySizeServed([&](uint64 size) { return allocator.Allocate(size, 0); },
                        [&](void* block) { allocator.Free(block); });
}

// What the child checks: the global allocator is the build's base, every class and a large
// block are served, and a class whose range is full goes on as large blocks.
TEST(PooledBaseUnderALimitChild, TheGlobalAllocatorServesEverySize) {
  if (!testing::IsAddressLimitChild()) GTEST_SKIP() << "runs in the child of the limit tests";
  MemoryFree(MemoryAlloc(1));
  Allocator* global = GetGlobalAllocator();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(std::u16string(global->DisplayName()),
            PooledBaseIsDefault() ? u"ConfigurablePoolAllocator" : u"CrtHeapAllocator");
  ExpectEverySizeServed([](uint64 size) { return MemoryAlloc(size); }, [](void* block) { MemoryFree(block); });
}

// What the child checks of a program with many objects of a few sizes: a million-node hash map
// and a million-node ordered map through the global allocator, under the limit where the C
// runtime heap builds them in about 130 MB. Their nodes fill their classes' ranges many times
// over, so the classes grow into further ranges and each node costs about its size (before, a
// full class served each block as a large block of its own and the maps ran out of memory).
TEST(MillionNodeMapUnderALimitChild, AMillionNodeMapIsBuilt) {
  if (!testing::IsAddressLimitChild()) GTEST_SKIP() << "runs in the child of the limit tests";
  constexpr int64 kNodes = 1000000;
  std::unordered_map<int64, int64> hashed;
  std::map<int64, int64> ordered;
  for (int64 i = 0; i < kNodes; ++i) {
    hashed.emplace(i * 7919, i);
    ordered.emplace(i * 104729, i);
  }
  EXPECT_EQ(hashed.size(), static_cast<size_t>(kNodes));
  EXPECT_EQ(ordered.size(), static_cast<size_t>(kNodes));
  for (int64 i = 0; i < kNodes; i += 9973) {
    EXPECT_EQ(hashed.at(i * 7919), i);
    EXPECT_EQ(ordered.at(i * 104729), i);
  }
  PlatformMemoryFigures figures;
  QueryPlatformMemoryFigures(&figures);
  EXPECT_LE(figures.physicalUsed, uint64{400} << 20);
  // Emptied and built again, in the ranges given back and taken anew.
  hashed.clear();
  ordered.clear();
  MemoryReleaseUnused(true);
  for (int64 i = 0; i < kNodes; ++i) ordered.emplace(i, i);
  EXPECT_EQ(ordered.size(), static_cast<size_t>(kNodes));
}

// What the child checks of what a program holds of its limit once the global allocator is
// made: the pooled base's class ranges take at most a 64th of the limit (a class that fills its
// range grows), beside its bookkeeping room and the test program's own mappings. Before, the
// ranges took an eighth: 156 MB of a 1 GB limit before any allocation.
TEST(PooledBaseUnderALimitChild, TheStartTakesLittleOfTheLimit) {
  if (!testing::IsAddressLimitChild()) GTEST_SKIP() << "runs in the child of the limit tests";
  MemoryFree(MemoryAlloc(1));
  PlatformMemoryFigures figures;
  QueryPlatformMemoryFigures(&figures);
  const uint64 limit = VirtualAddressSpaceLimit();
  ASSERT_NE(limit, 0u);
  EXPECT_LE(figures.virtualUsed, limit / 64 + (uint64{104} << 20)) << (figures.virtualUsed >> 20) << " MiB";
}

// What the child checks of the freed large blocks the global allocator keeps for reuse: a
// 500 MB block freed is there for the C runtime heap's next 500 MB at once, and blocks within a
// 16th of the limit are still kept, together at most that 16th, and serve the next of their
// size. Before, the freed 500 MB stayed kept and the C runtime heap's malloc was refused.
TEST(KeptLargeBlocksUnderALimitChild, WhatIsFreedIsThereForTheNextRequest) {
  if (!testing::IsAddressLimitChild()) GTEST_SKIP() << "runs in the child of the limit tests";
  if (!PooledBaseIsDefault()) GTEST_SKIP() << "the global allocator is the C runtime heap";
  const uint64 limit = VirtualAddressSpaceLimit();
  ASSERT_NE(limit, 0u);
  constexpr size_t kLargeBytes = 500000000;
  void* large = ::operator new(kLargeBytes, std::nothrow);
  ASSERT_NE(large, nullptr);
  std::memset(large, 0x5A, kLargeBytes);
  ::operator delete(large);
  void* heapLarge = std::malloc(kLargeBytes);
  EXPECT_NE(heapLarge, nullptr);
  if (heapLarge != nullptr) std::memset(heapLarge, 0x5B, kLargeBytes);
  std::free(heapLarge);

  // Eight blocks of a 64th of the limit freed together: at most half of them stay kept (the
  // ageing may have given back more, never fewer).
  auto* global = static_cast<ConfigurablePoolAllocator*>(GetGlobalAllocator());
  const size_t share = static_cast<size_t>(limit / 64);
  std::vector<void*> blocks;
  for (int i = 0; i < 8; ++i) {
    blocks.push_back(::operator new(share));
    std::memset(blocks.back(), i, 4096);
  }
  for (void* block : blocks) ::operator delete(block);
  const int64 kept = global->Engine().GetFigures().keptLargeAddressBytes;
  EXPECT_LE(kept, static_cast<int64>(limit / 16)) << (kept >> 20) << " MiB of " << (limit >> 20) << " MiB";
  // One freed comes back for the next of its size.
  void* one = ::operator new(share);
  ::operator delete(one);
  void* again = ::operator new(share);
  EXPECT_EQ(again, one);
  ::operator delete(again);
}

// What the child checks of the pooled allocators a user makes: a fixed layout beyond the limit
// is refused without ending the process, and the others serve.
TEST(PooledAllocatorsUnderALimitChild, EachServesOrIsRefusedCleanly) {
  if (!testing::IsAddressLimitChild()) GTEST_SKIP() << "runs in the child of the limit tests";
  // The range pool's 37 GiB of class ranges; refused, it may be asked for again.
  EXPECT_EQ(RangePoolAllocator::TryCreate(), nullptr);
  EXPECT_EQ(RangePoolAllocator::TryCreate(), nullptr);
  {
    ConfigurablePoolAllocator defaults;  // 74 class ranges of 512 MiB
    EXPECT_FALSE(defaults.TrySetup());
  }
  ConfigurablePoolAllocator small;
  small.Params().classRangeShift = 20;
  small.Params().fullClassToLarge = true;
  ASSERT_TRUE(small.TrySetup());
  ExpectEverySizeServed(small);
  HashedPoolAllocator hashed;
  ExpectEverySizeServed(hashed);
  LockedPoolAllocator locked(65536, uint64{1} << 47);
  ExpectEverySizeServed(locked);
}

// Before, the pooled base reserved 74 ranges of 512 MiB and 4 GiB of bookkeeping at once and
// ended the process before main when the system refused.
TEST(PooledBaseLimitsTest, AProgramStartsAndAllocatesUnderALimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than these limits";
#endif
  for (uint64 limit : {uint64{4000000} << 10, uint64{1000000} << 10}) {
    EXPECT_EQ(testing::RunUnderAddressLimit(limit, "PooledBaseUnderALimitChild.*"), 0) << limit;
  }
}

// Before, the range pool and the configurable pool at its defaults ended the process with the
// out-of-memory report when the system refused their ranges.
// Before, the classes' ranges were all each class could have: under 4 GB a million-node map
// ran out of memory.
TEST(PooledBaseLimitsTest, AMillionNodeMapIsBuiltUnderALimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than these limits";
#endif
  for (uint64 limit : {uint64{4000000} << 10, uint64{1000000} << 10}) {
    EXPECT_EQ(testing::RunUnderAddressLimit(limit, "MillionNodeMapUnderALimitChild.*"), 0) << limit;
  }
}

TEST(PooledBaseLimitsTest, PooledAllocatorsAUserMakesServeOrAreRefusedCleanlyUnderALimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than these limits";
#endif
  for (uint64 limit : {uint64{4000000} << 10, uint64{1000000} << 10}) {
    EXPECT_EQ(testing::RunUnderAddressLimit(limit, "PooledAllocatorsUnderALimitChild.*"), 0) << limit;
  }
}

TEST(PooledBaseLimitsTest, FreedLargeBlocksKeepLittleOfALimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than these limits";
#endif
  for (uint64 limit : {uint64{4000000} << 10, uint64{1000000} << 10}) {
    EXPECT_EQ(testing::RunUnderAddressLimit(limit, "KeptLargeBlocksUnderALimitChild.*"), 0) << limit;
  }
}

// Where even the smallest ranges are refused, the pooled base is not made and the platform's
// base is the C runtime heap; nothing ends the process.
TEST(PooledBaseLimitsTest, WithNoRoomTheCRuntimeHeapServes) {
  const pid_t child = fork();
  if (child == 0) {
    PlatformMemoryFigures figures;
    QueryPlatformMemoryFigures(&figures);
    const uint64 room = figures.virtualUsed + (uint64{32} << 20);
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    limit.rlim_cur = room;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    if (CreatePooledBaseAllocator() != nullptr) _exit(5);
    SetPlatformBaseAllocatorFactory(&CreatePooledBaseAllocator);
    Allocator* base = CreatePlatformBaseAllocator();
    if (base == nullptr || std::u16string(base->DisplayName()) != u"CrtHeapAllocator") _exit(6);
    void* block = base->Allocate(1000, 0);
    if (block == nullptr) _exit(7);
    base->Free(block);
    _exit(0);
  }
  EXPECT_EQ(testing::WaitForChild(child), 0);
}

// The permissions of the mapping that holds an address ("---" for address space only).
std::string PermissionsAt(uint64 address) {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return "";
  std::string found;
  char line[512];
  while (std::fgets(line, sizeof(line), maps) != nullptr) {
    unsigned long long from = 0, to = 0;
    char permissions[8] = {};
    if (std::sscanf(line, "%llx-%llx %7s", &from, &to, permissions) != 3) continue;
    if (from <= address && address < to) found = std::string(permissions, 3);
  }
  std::fclose(maps);
  return found;
}

// The ranges are made accessible as they are used, not reserved writable in whole.
TEST(PooledBaseLimitsTest, TheRangesAreOpenedAsTheyAreUsed) {
  auto* pool = static_cast<ConfigurablePoolAllocator*>(CreatePooledBaseAllocator());
  ASSERT_NE(pool, nullptr);
  SpanEngine& engine = pool->Engine();
  void* block = pool->Allocate(4096, 0);
  std::memset(block, 1, 4096);
  EXPECT_EQ(PermissionsAt(reinterpret_cast<uint64>(block)), "rw-");
  // This pool has used no block of its largest class.
  EXPECT_EQ(PermissionsAt(engine.RangeBase(engine.ClassCount() - 1)), "---");
  pool->Free(block);
  delete pool;
}

}  // namespace
}  // namespace keel
