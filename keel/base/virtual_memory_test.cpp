#include "keel/base/virtual_memory.h"

#include <gtest/gtest.h>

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

TEST(VirtualMemoryTest, CommittedPagesAreWritableAndDecommitGivesZeros) {
  VirtualBlock block;
  ReserveVirtualBlock(&block, 1 << 20, 0);
  ASSERT_NE(block.base, nullptr);
  ASSERT_TRUE(CommitVirtualRange(&block, 8192, 8192));
  std::memset(block.base + 8192, 0xAB, 8192);
  EXPECT_EQ(block.base[8192 + 4095], 0xAB);
  DecommitVirtualRange(&block, 8192, 8192);
  ASSERT_TRUE(CommitVirtualRange(&block, 8192, 8192));
  for (int i = 0; i < 8192; i += 512) EXPECT_EQ(block.base[8192 + i], 0) << i;
  ReleaseVirtualBlock(&block);
}

TEST(VirtualMemoryTest, OsPagesArePoolPageAligned) {
  void* pages = OsAllocatePages(10000);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(reinterpret_cast<uint64>(pages) % 65536, 0u);
  std::memset(pages, 1, 10000);
  OsFreePages(pages, 10000);
  EXPECT_EQ(OsAllocatePages(0), nullptr);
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
