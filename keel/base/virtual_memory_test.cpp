#include "keel/base/virtual_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>


namespace keel {
namespace {

TEST(VirtualMemoryTest, ConstantsArePowersOfTwo) {
  const uint64 page = VirtualCommitPageSize();
  const uint64 granularity = VirtualReserveGranularity();
  EXPECT_EQ(page, 4096u);
  EXPECT_EQ(granularity, 65536u);
  EXPECT_EQ(GetPlatformMemoryConstants()->poolPageBytes, 65536u);
  EXPECT_GT(GetPlatformMemoryConstants()->physicalBytes, 0u);
  PlatformMemoryFigures figures;
  QueryPlatformMemoryFigures(&figures);
  EXPECT_GT(figures.physicalUsed, 0u);
}

TEST(VirtualMemoryTest, GranularityFallsBackWhenThePlatformReportsNone) {
  EXPECT_EQ(PlatformMemoryGranularity(), 65536u);
  PlatformMemoryConstants constants;
  EXPECT_EQ(PlatformMemoryGranularity(constants), 65536u);
  constants.allocationGranularity = 4096;
  EXPECT_EQ(PlatformMemoryGranularity(constants), 4096u);
}

TEST(VirtualMemoryTest, ReservationIsAlignedAsAsked) {
  for (uint64 alignment : {uint64{0}, uint64{65536}, uint64{1} << 20, uint64{1} << 24}) {
    VirtualBlock block;
    ReserveVirtualBlock(&block, 3 * 65536 + 1, alignment);
    ASSERT_NE(block.base, nullptr);
    EXPECT_EQ(block.granules, 4u);
    const uint64 want = alignment == 0 ? 65536 : alignment;
    EXPECT_EQ(reinterpret_cast<uint64>(block.base) % want, 0u) << "alignment " << alignment;
    ReleaseVirtualBlock(&block);
    EXPECT_EQ(block.base, nullptr);
  }
}

// Kilobytes of the process's memory from /proc/self/smaps_rollup: resident, and resident but
// given back lazily (the system takes those pages when it needs memory).
struct Footprint {
  uint64 residentKb = 0;
  uint64 lazyFreeKb = 0;
};
Footprint ReadFootprint() {
  Footprint f;
  FILE* file = std::fopen("/proc/self/smaps_rollup", "r");
  if (file == nullptr) return f;
  char line[256];
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    unsigned long long kb = 0;
    if (std::sscanf(line, "Rss: %llu kB", &kb) == 1) f.residentKb = kb;
    if (std::sscanf(line, "LazyFree: %llu kB", &kb) == 1) f.lazyFreeKb = kb;
  }
  std::fclose(file);
  return f;
}

// Decommitted pages go back to the system, at once or lazily; what they read when committed
// again is not relied on.
TEST(VirtualMemoryTest, CommittedPagesAreWritableAndDecommitGivesThemBack) {
  constexpr uint64 kBytes = uint64{8} << 20;
  VirtualBlock block;
  ReserveVirtualBlock(&block, kBytes + 65536, 0);
  ASSERT_NE(block.base, nullptr);
  ASSERT_TRUE(CommitVirtualRange(&block, 65536, kBytes));
  std::memset(block.base + 65536, 0xAB, kBytes);
  EXPECT_EQ(block.base[65536 + kBytes - 1], 0xAB);
  const Footprint before = ReadFootprint();
  DecommitVirtualRange(&block, 65536, kBytes);
  const Footprint after = ReadFootprint();
  const uint64 givenBackKb = (before.residentKb - after.residentKb) + (after.lazyFreeKb - before.lazyFreeKb);
  EXPECT_GE(givenBackKb, kBytes / 1024 - 256);
  ASSERT_TRUE(CommitVirtualRange(&block, 65536, kBytes));
  block.base[65536 + 100] = 1;
  EXPECT_EQ(block.base[65536 + 100], 1);
  ReleaseVirtualBlock(&block);
}

TEST(VirtualMemoryTest, EagerAndLazyPageDecommits) {
  constexpr uint64 kBytes = uint64{8} << 20;
  for (bool lazy : {false, true}) {
    auto* pages = static_cast<uint8*>(OsAllocatePages(kBytes));
    ASSERT_NE(pages, nullptr);
    std::memset(pages, 0xCD, kBytes);
    const Footprint before = ReadFootprint();
    if (lazy) {
      OsDecommitPagesLazily(pages, kBytes);
    } else {
      OsDecommitPages(pages, kBytes);
    }
    const Footprint after = ReadFootprint();
    const uint64 givenBackKb = (before.residentKb - after.residentKb) + (after.lazyFreeKb - before.lazyFreeKb);
    EXPECT_GE(givenBackKb, kBytes / 1024 - 256) << lazy;
    // An eager decommit reads zeros; a lazy one reads the old bytes or zeros.
    if (lazy) {
      EXPECT_TRUE(pages[kBytes / 2] == 0 || pages[kBytes / 2] == 0xCD);
    } else {
      EXPECT_EQ(pages[kBytes / 2], 0);
    }
    pages[kBytes / 2] = 7;
    EXPECT_EQ(pages[kBytes / 2], 7);
    OsFreePages(pages, kBytes);
  }
}

TEST(VirtualMemoryTest, OsPagesArePoolPageAligned) {
  void* pages = OsAllocatePages(10000);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(reinterpret_cast<uint64>(pages) % 65536, 0u);
  std::memset(pages, 1, 10000);
  OsFreePages(pages, 10000);
  EXPECT_EQ(OsAllocatePages(0), nullptr);
}

// Blocks of whole 64 KiB units are cut one after another from one reservation; each goes back
// alone, and its neighbours stay.
TEST(VirtualMemoryTest, PoolPagesAreCutFromOneReservation) {
  uint8* pages[8];
  for (uint8*& p : pages) {
    p = static_cast<uint8*>(OsAllocatePages(65536));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uint64>(p) % 65536, 0u);
    std::memset(p, 0x5A, 65536);
  }
  int adjacent = 0;
  for (int i = 1; i < 8; ++i) adjacent += pages[i] == pages[i - 1] + 65536;
  EXPECT_GE(adjacent, 6);  // one new reservation at most may fall among them
  OsFreePages(pages[3], 65536);
  EXPECT_EQ(pages[2][65535], 0x5A);
  EXPECT_EQ(pages[4][0], 0x5A);
  for (int i = 0; i < 8; ++i) {
    if (i != 3) OsFreePages(pages[i], 65536);
  }
}

// Sizes whose rounding to pages or granules (or whose span with the alignment) would wrap
// round to a tiny or empty mapping: they are refused, never handed back as a block.
TEST(VirtualMemoryTest, SizesWhoseRoundingWrapsAreRefused) {
  constexpr uint64 kMax = ~uint64{0};
  for (uint64 size : {kMax, kMax - 4094, kMax - 65534, kMax - 65536 * 2, uint64{1} << 63}) {
    void* pages = OsAllocatePages(size);
    EXPECT_EQ(pages, nullptr) << size;
    if (pages != nullptr) OsFreePages(pages, size);
  }
  struct Case {
    uint64 size, alignment;
  };
  const Case cases[] = {{kMax, 0},           {kMax - 65534, 0},  {kMax - 65536 * 2, 0},
                        {65536, kMax},       {65536, kMax - 65534}, {uint64{1} << 40, uint64{1} << 63}};
  for (const Case& c : cases) {
    VirtualBlock block;
    ReserveVirtualBlock(&block, c.size, c.alignment);
    EXPECT_EQ(block.base, nullptr) << c.size << " aligned to " << c.alignment;
    EXPECT_EQ(block.granules, 0u);
    if (block.base != nullptr) ReleaseVirtualBlock(&block);
  }
}

TEST(VirtualMemoryDeathTest, UncommittedPageFaults) {
  VirtualBlock block;
  ReserveVirtualBlock(&block, 65536, 0);
  ASSERT_NE(block.base, nullptr);
  EXPECT_DEATH({ block.base[100] = 1; }, "");
  ReleaseVirtualBlock(&block);
}

}  // namespace
}  // namespace keel
