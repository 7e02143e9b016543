#include "keel/memory/debug/guard_page_allocator.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <vector>

#include "keel/base/address_limit_testing.h"
#include "keel/base/sanitizer_build.h"

namespace keel {
namespace {

uintptr_t Address(const void* block) { return reinterpret_cast<uintptr_t>(block); }

// The address and thread sanitizers catch the fault themselves and exit with their report.
constexpr bool kSanitized = kSanitizerBuild;
constexpr const char* kFaultReport = kSanitized ? "SEGV" : "";

bool Faulted(int status) {
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGSEGV;
  return kSanitized && WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

struct PlacementCase {
  const char* name;
  bool underrun;
  uint64 size;
  uint32 alignment;
  uint64 alignedSize;
};

class GuardPagePlacementTest : public ::testing::TestWithParam<PlacementCase> {};

// Overrun mode: the block ends where its committed pages end, the guard page right after.
// Underrun mode: the guard page comes first, the block after its header on the next page.
TEST_P(GuardPagePlacementTest, PlacesTheBlockAgainstItsGuardPage) {
  const PlacementCase& c = GetParam();
  GuardPageAllocator guard(c.underrun);
  const uint64 page = guard.PageBytes();
  auto* block = static_cast<uint8*>(guard.Allocate(c.size, c.alignment));
  ASSERT_NE(block, nullptr);
  const uint64 alignment = c.alignment > 16 ? c.alignment : 16;
  EXPECT_EQ(Address(block) % alignment, 0u);
  const GuardPageAllocator::BlockHeader* header = GuardPageAllocator::HeaderOf(block);
  EXPECT_EQ(header->alignedSize, c.alignedSize);
  EXPECT_EQ(header->marker, GuardPageAllocator::kLiveMarker);
  uint64 size = 0;
  EXPECT_TRUE(guard.BlockSizeOf(block, &size));
  EXPECT_EQ(size, c.alignedSize);
  const uint8* rangeEnd = header->reservationStart + header->rangeBytes;
  if (c.underrun) {
    // The block's pages start its aligned header room before it; the page in front of them is
    // the guard page.
    const uintptr_t pagesStart = Address(block) - (alignment > 32 ? alignment : 32);
    EXPECT_EQ(pagesStart % page, 0u);
    EXPECT_GE(pagesStart - page, Address(header->reservationStart));
    EXPECT_LE(Address(block + c.alignedSize), Address(rangeEnd));
  } else {
    EXPECT_EQ(Address(block + c.alignedSize) % page, 0u);
    EXPECT_EQ(block + c.alignedSize + page, rangeEnd);
  }
  // Every byte of the block is the caller's.
  std::memset(block, 0x5A, c.alignedSize);
  guard.Free(block);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, GuardPagePlacementTest,
    ::testing::Values(PlacementCase{"Overrun100", false, 100, 0, 112},
                      PlacementCase{"OverrunZero", false, 0, 0, 16},
                      PlacementCase{"OverrunWholePage", false, 4096, 0, 4096},
                      PlacementCase{"Overrun64Aligned", false, 100, 64, 128},
                      PlacementCase{"OverrunBeyondAPage", false, 100, 16384, 16384},
                      PlacementCase{"Underrun100", true, 100, 0, 112},
                      PlacementCase{"UnderrunZero", true, 0, 0, 16},
                      PlacementCase{"Underrun64Aligned", true, 4000, 64, 4032},
                      PlacementCase{"UnderrunBeyondAPage", true, 100, 65536, 65536}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

TEST(GuardPageAllocatorTest, ReallocationKeepsTheBytes) {
  GuardPageAllocator guard(false);
  auto* block = static_cast<uint8*>(guard.Allocate(40, 0));
  std::memcpy(block, "guarded bytes", 14);
  auto* grown = static_cast<uint8*>(guard.Reallocate(block, 9000, 0));
  ASSERT_NE(grown, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(grown), "guarded bytes");
  EXPECT_EQ(guard.Reallocate(grown, 0, 0), nullptr);
  EXPECT_EQ(guard.Reallocate(nullptr, 0, 0), nullptr);
  guard.Free(nullptr);
}

TEST(GuardPageAllocatorTest, ManyBlocksEachGetTheirOwnPages) {
  GuardPageAllocator guard(false);
  uint8* previous = nullptr;
  for (int i = 0; i < 100; ++i) {
    auto* block = static_cast<uint8*>(guard.Allocate(24, 0));
    if (previous != nullptr) {
      EXPECT_GE(block - previous, 2 * int64_t(guard.PageBytes()));
    }
    previous = block;
  }
}

// A write into the marker right before the block still frees the block's range; a header whose
// range no longer holds the block frees nothing.
TEST(GuardPageAllocatorTest, AFreeTrustsOnlyAHeaderWhoseRangeHoldsTheBlock) {
  GuardPageAllocator guard(false);
  auto* spoiled = static_cast<uint8*>(guard.Allocate(100, 0));
  auto* header =
      const_cast<GuardPageAllocator::BlockHeader*>(GuardPageAllocator::HeaderOf(spoiled));
  header->marker = 0;
  guard.Free(spoiled);  // the range is decommitted: see the death test below for a touch

  auto* kept = static_cast<uint8*>(guard.Allocate(100, 0));
  auto* keptHeader =
      const_cast<GuardPageAllocator::BlockHeader*>(GuardPageAllocator::HeaderOf(kept));
  auto* victim = static_cast<uint8*>(guard.Allocate(100, 0));
  victim[0] = 7;
  // A garbage header that names the victim's pages.
  keptHeader->reservationStart =
      const_cast<uint8*>(GuardPageAllocator::HeaderOf(victim)->reservationStart);
  keptHeader->marker = 0;
  guard.Free(kept);
  EXPECT_EQ(victim[0], 7);  // still readable
}

using GuardPageAllocatorDeathTest = ::testing::Test;

TEST(GuardPageAllocatorDeathTest, ATouchPastTheBlockFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GuardPageAllocator guard(false);
  auto* block = static_cast<volatile uint8*>(guard.Allocate(100, 0));
  block[111] = 1;  // still the block's
  EXPECT_EXIT(block[112] = 1, Faulted, kFaultReport);
}

TEST(GuardPageAllocatorDeathTest, ATouchBeforeTheBlockFaultsInUnderrunMode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GuardPageAllocator guard(true);
  auto* block = static_cast<volatile uint8*>(guard.Allocate(100, 0));
  block[-32] = block[-32];  // the header's page
  EXPECT_EXIT(block[-33] = 1, Faulted, kFaultReport);
}

TEST(GuardPageAllocatorDeathTest, ABlockWithASpoiledMarkerIsStillReleased) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GuardPageAllocator guard(false);
  auto* block = static_cast<volatile uint8*>(guard.Allocate(100, 0));
  const_cast<GuardPageAllocator::BlockHeader*>(
      GuardPageAllocator::HeaderOf(const_cast<uint8*>(block)))
      ->marker = 0;
  guard.Free(const_cast<uint8*>(block));
  EXPECT_EXIT(block[0] = 1, Faulted, kFaultReport);
}

TEST(GuardPageAllocatorDeathTest, ATouchOfAFreedBlockFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GuardPageAllocator guard(false);
  auto* block = static_cast<volatile uint8*>(guard.Allocate(100, 0));
  guard.Free(const_cast<uint8*>(block));
  EXPECT_EXIT(block[0] = 1, Faulted, kFaultReport);
}

// What the child checks: under the limit, where a reservation of kMinimumReservation is refused,
// blocks are still served, each on its own pages.
TEST(GuardPageAllocatorUnderALimitChild, ServesFromSmallerReservations) {
  if (!testing::IsAddressLimitChild()) GTEST_SKIP() << "runs in the child of the limit test";
  for (bool underrun : {false, true}) {
    GuardPageAllocator allocator(underrun);
    std::vector<void*> blocks;
    // Address space is never reused: a few hundred MiB of blocks in all.
    for (uint64 size : {uint64{40}, uint64{5000}, uint64{4} << 20}) {
      for (int i = 0; i < (size < 65536 ? 100 : 10); ++i) {
        blocks.push_back(allocator.Allocate(size, 0));
        std::memset(blocks.back(), i, size);
        ASSERT_EQ(GuardPageAllocator::HeaderOf(blocks.back())->marker, GuardPageAllocator::kLiveMarker);
      }
      for (void* block : blocks) allocator.Free(block);
      blocks.clear();
    }
  }
}

// Before, each reservation was kMinimumReservation or nothing, and under a limit that refused
// it the first allocation ended the process with the out-of-memory report.
TEST(GuardPageAllocatorTest, ServesUnderALimitOfAddressSpace) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit";
  EXPECT_EQ(testing::RunUnderAddressLimit(uint64{1000000} << 10, "GuardPageAllocatorUnderALimitChild.*"), 0);
}

}  // namespace
}  // namespace keel
