/*
 * Drives LockedPoolAllocator through its public calls on real memory, with a fresh allocator in
 * each test body. Two parameterized suites pin down which pool a size and alignment reach and when
 * a reallocation keeps its block; the plain tests follow pools from their first block to their
 * last, then cover statistics, alignment and locking. Many checks rest on PoolCountFor, which must
 * fall to 0 once the last block of a table is freed, so blocks are freed before a count of 0 is
 * expected.
 */
#include "keel/memory/pools/locked_pool_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "keel/base/address_limit_testing.h"
#include "keel/diagnostics/buffered_line_device.h"

namespace keel {
namespace {

constexpr uint64 kAddressLimit = uint64{1} << 47;
constexpr uint64 kSmallAddressLimit = uint64{1} << 40;

// The page size picks the address limit: 2^47 / 65,536 gives 2^31 pages to cover, 2^40 / 4,096
// gives 2^28. A new allocator has no pools yet, so the tests can expect exact pool counts.
std::unique_ptr<LockedPoolAllocator> Make(uint32 pageSize) {
  return std::unique_ptr<LockedPoolAllocator>(
      new LockedPoolAllocator(pageSize, pageSize == 65536 ? kAddressLimit : kSmallAddressLimit));
}

uintptr_t Address(const void* block) { return reinterpret_cast<uintptr_t>(block); }

// blockSize is what the table hands out, not what was asked for: 100 bytes at alignment 64 round
// to 112, plus 64 - 16 = 48 bytes of room, which makes 160.
struct RouteCase {
  uint32 pageSize;
  uint64 size;
  uint32 alignment;
  uint32 blockSize;  // 0: an OS block
};

class LockedPoolRoutingTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(LockedPoolRoutingTest, ServesEachSizeFromItsPool) {
  const RouteCase& c = GetParam();
  auto allocator = Make(c.pageSize);
  EXPECT_EQ(allocator->PoolBlockSizeFor(c.size, c.alignment), c.blockSize);
  auto* block = static_cast<uint8*>(allocator->Allocate(c.size, c.alignment));
  ASSERT_NE(block, nullptr);
  const uint64 alignment = c.alignment > 16 ? c.alignment : 16;
  EXPECT_EQ(Address(block) % alignment, 0u);
  // An OS block belongs to no table, so its count is 0 even while the block is live.
  EXPECT_EQ(allocator->PoolCountFor(c.size, c.alignment), c.blockSize != 0 ? 1 : 0);
  uint64 room = 0;
  EXPECT_TRUE(allocator->BlockSizeOf(block, &room));
  // The room counts from the returned address, so for an aligned-up block it can be less than
  // blockSize. The rounded size has to lie between the request and this room.
  EXPECT_GE(room, c.size);
  EXPECT_GE(allocator->RoundedBlockSize(c.size, c.alignment), c.size);
  EXPECT_LE(allocator->RoundedBlockSize(c.size, c.alignment), room);
  // A request for 0 bytes still gets a block, but there is no byte to write, and c.size - 1 would
  // wrap around.
  if (c.size != 0) {
    block[0] = 1;
    block[c.size - 1] = 1;
  }
  allocator->Free(block);
  EXPECT_EQ(allocator->PoolCountFor(c.size, c.alignment), 0);
  EXPECT_TRUE(allocator->CheckHeap());
}

// The sizes sit where the route changes. 28,673 rounds to 28,688 and takes the last pool, while
// 32,767 rounds to 32,768 and is already past the small pools: with 64 KiB pages it goes to the 48
// KiB page pool, and with 4 KiB pages a request of 32,768 goes to the OS. An alignment of 16,384
// turns 100 bytes into 112 + 16,368 = 16,480, hence the 20,480 pool.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LockedPoolRoutingTest,
    ::testing::Values(RouteCase{65536, 0, 0, 16}, RouteCase{65536, 1, 0, 16},
                      RouteCase{65536, 17, 0, 32}, RouteCase{65536, 100, 64, 160},
                      RouteCase{65536, 28673, 0, 32768}, RouteCase{65536, 32767, 0, 49152},
                      RouteCase{65536, 32768, 0, 49152}, RouteCase{65536, 49152, 0, 49152},
                      RouteCase{65536, 49153, 0, 0}, RouteCase{65536, 65536, 0, 0},
                      RouteCase{65536, 65537, 0, 98304}, RouteCase{65536, 98304, 0, 98304},
                      RouteCase{65536, 98305, 0, 0}, RouteCase{65536, 100, 131072, 0},
                      RouteCase{4096, 100, 0, 112}, RouteCase{4096, 20000, 0, 20480},
                      RouteCase{4096, 32768, 0, 0}, RouteCase{4096, 65537, 0, 0},
                      RouteCase{4096, 100, 16384, 20480}, RouteCase{4096, 100, 32768, 0}));

TEST(LockedPoolAllocatorTest, AnAlignedUpBlockIsFreedThroughItsOwnAddress) {
  for (uint32 pageSize : {65536u, 4096u}) {
    auto allocator = Make(pageSize);
    void* blocks[8];
    for (void*& block : blocks) {
      // Needs 112 + 240 = 352 bytes and so takes a 384-byte block. Neighbours 384 bytes apart
      // cannot both start on a multiple of 256, so a returned address can lie inside its block and
      // Free has to find the start from it.
      block = allocator->Allocate(100, 256);
      ASSERT_EQ(Address(block) % 256, 0u);
      std::memset(block, 0x5A, 100);
    }
    for (void* block : blocks) allocator->Free(block);
    EXPECT_EQ(allocator->PoolCountFor(100, 256), 0);
  }
}

TEST(LockedPoolAllocatorTest, TheLastBlockOfAPoolGivesItsMemoryBack) {
  auto allocator = Make(65536);
  // 20,000 bytes take a 20,480-byte block, and a 64 KiB page has room for three, so both blocks
  // share one pool and only the second Free empties it.
  void* first = allocator->Allocate(20000, 0);
  void* second = allocator->Allocate(20000, 0);
  EXPECT_EQ(allocator->PoolCountFor(20000, 0), 1);
  allocator->Free(first);
  EXPECT_EQ(allocator->PoolCountFor(20000, 0), 1);
  allocator->Free(second);
  EXPECT_EQ(allocator->PoolCountFor(20000, 0), 0);
  void* again = allocator->Allocate(20000, 0);
  EXPECT_EQ(allocator->PoolCountFor(20000, 0), 1);
  allocator->Free(again);
}

TEST(LockedPoolAllocatorTest, FullPoolsMakeNewOnesAndEveryBlockIsItsOwn) {
  auto allocator = Make(4096);
  std::vector<uint8*> blocks;
  // 1,000 bytes take a 1,024-byte block, four to a 4 KiB page. Staying below 256 blocks gives each
  // one its own fill byte, which the loop further down needs to notice an overlap.
  for (int i = 0; i < 200; ++i) {
    auto* block = static_cast<uint8*>(allocator->Allocate(1000, 0));
    std::memset(block, i, 1000);
    blocks.push_back(block);
  }
  EXPECT_GT(allocator->PoolCountFor(1000, 0), 1);
  EXPECT_TRUE(allocator->CheckHeap());
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(blocks[i][0], static_cast<uint8>(i));
    ASSERT_EQ(blocks[i][999], static_cast<uint8>(i));
  }
  for (uint8* block : blocks) allocator->Free(block);
  EXPECT_EQ(allocator->PoolCountFor(1000, 0), 0);
}

struct ReallocCase {
  const char* name;
  uint64 size;
  uint64 newSize;
  bool inPlace;
};

class LockedPoolReallocationTest : public ::testing::TestWithParam<ReallocCase> {};

TEST_P(LockedPoolReallocationTest, StaysInPlaceOnlyWhereItsRuleSays) {
  const ReallocCase& c = GetParam();
  // A new size above 4 GiB is asked for on purpose.
  KEEL_SKIP_WITHOUT_ADDRESS_SPACE(c.newSize + (uint64{64} << 20));
  auto allocator = Make(65536);
  auto* block = static_cast<uint8*>(allocator->Allocate(c.size, 0));
  // Only bytes that both sizes cover have to survive the move, so nothing past the smaller size is
  // written or compared.
  const uint64 kept = c.size < c.newSize ? c.size : c.newSize;
  for (uint64 i = 0; i < kept; i += 997) block[i] = static_cast<uint8>(i);
  auto* result = static_cast<uint8*>(allocator->Reallocate(block, c.newSize, 0));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result == block, c.inPlace);
  for (uint64 i = 0; i < kept; i += 997) ASSERT_EQ(result[i], static_cast<uint8>(i));
  uint64 room = 0;
  EXPECT_TRUE(allocator->BlockSizeOf(result, &room));
  EXPECT_GE(room, c.newSize);
  allocator->Free(result);
}

// A pooled block stays while the new size fits it and is above the next smaller block size: 100
// bytes sit in a block of 112, so 112 stays, 96 moves down and 113 moves up. A large block of
// 200,000 bytes occupies four pages, 262,144 bytes; it stays up to that size and moves at 170,000,
// which is below two thirds of it (about 174,763). The last case would look like 16 bytes if the
// size were cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Rules, LockedPoolReallocationTest,
    ::testing::Values(ReallocCase{"PoolWithinItsBlock", 100, 112, true},
                      ReallocCase{"PoolDownToTheSmallerPool", 100, 96, false},
                      ReallocCase{"PoolPastItsBlock", 100, 113, false},
                      ReallocCase{"PagePoolLowEnd", 40000, 32769, true},
                      ReallocCase{"PagePoolTop", 40000, 49152, true},
                      ReallocCase{"PagePoolDownToAPool", 40000, 32768, false},
                      ReallocCase{"SecondPagePoolLowEnd", 70000, 49153, true},
                      ReallocCase{"SecondPagePoolTop", 70000, 98304, true},
                      ReallocCase{"SecondPagePoolPast", 70000, 98305, false},
                      ReallocCase{"LargeTwoThirds", 200000, 180000, true},
                      ReallocCase{"LargeBelowTwoThirds", 200000, 170000, false},
                      ReallocCase{"LargeToItsPages", 200000, 262144, true},
                      ReallocCase{"LargePastItsPages", 200000, 262145, false},
                      ReallocCase{"PoolToAbove4GiB", 16, (uint64{1} << 32) + 16, false}),
    [](const ::testing::TestParamInfo<ReallocCase>& info) { return info.param.name; });

// The pool prints no statistics of its own; asking for them checks its heap.
TEST(LockedPoolAllocatorTest, StatisticsRunTheHeapCheckAndPrintNothing) {
  // DumpStatistics reaches this override through the virtual call, so the counter shows that a
  // heap check ran.
  struct Counting : LockedPoolAllocator {
    Counting() : LockedPoolAllocator(65536, kAddressLimit) {}
    bool CheckHeap() override {
      ++checks;
      return LockedPoolAllocator::CheckHeap();
    }
    int checks = 0;
  };
  Counting allocator;
  void* block = allocator.Allocate(100, 0);
  BufferedLineDevice out;
  allocator.DumpStatistics(&out);
  EXPECT_EQ(allocator.checks, 1);
  EXPECT_EQ(out.LineCount(), 0);
  // A null device must not keep the heap check from running.
  allocator.DumpStatistics(nullptr);
  EXPECT_EQ(allocator.checks, 2);
  allocator.Free(block);
}

TEST(LockedPoolAllocatorTest, ReallocationKeepsAlignedBlocksAligned) {
  auto allocator = Make(65536);
  // This request maps to the 160 table; 120 bytes at the same alignment need 128 + 48 = 176 and
  // map to the 192 table. The 8 bytes copied include the terminating zero that the string
  // comparison needs.
  auto* block = static_cast<uint8*>(allocator->Allocate(100, 64));
  std::memcpy(block, "aligned", 8);
  auto* result = static_cast<uint8*>(allocator->Reallocate(block, 120, 64));
  EXPECT_EQ(Address(result) % 64, 0u);
  EXPECT_STREQ(reinterpret_cast<char*>(result), "aligned");
  // A new size of 0 frees the block and returns null, so no Free follows.
  EXPECT_EQ(allocator->Reallocate(result, 0, 0), nullptr);
  EXPECT_EQ(allocator->PoolCountFor(120, 64), 0);
}

// A thread holding one pool's lock does not hold back a thread that allocates another size.
TEST(LockedPoolAllocatorTest, DifferentSizesDoNotWaitForEachOther) {
  auto allocator = Make(65536);
  Lock* held = allocator->TableLockFor(100, 0);
  ASSERT_NE(held, nullptr);
  ASSERT_NE(held, allocator->TableLockFor(5000, 0));
  held->Enter();
  std::promise<void*> done;
  std::thread other([&] { done.set_value(allocator->Allocate(5000, 0)); });
  auto result = done.get_future();
  // Generous: only a thread that waits for the held lock never gets there.
  const bool finished = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // The lock is released before the join, or a thread waiting for it could never finish. The join
  // comes before the assertion, because a failed ASSERT returns at once and destroying a joinable
  // thread ends the process.
  held->Leave();
  other.join();
  ASSERT_TRUE(finished);
  allocator->Free(result.get());
}

TEST(LockedPoolAllocatorTest, ThreadsAllocatingAndFreeingKeepTheHeapSound) {
  auto allocator = Make(65536);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::vector<uint8*> blocks;
      for (int i = 0; i < 2000; ++i) {
        // Sizes run from 16 to 40,015, so the threads use the small pools as well as the 48 KiB
        // page pool.
        const uint64 size = 16 + uint64((i * 131 + t * 977) % 40000);
        auto* block = static_cast<uint8*>(allocator->Allocate(size, 0));
        block[0] = static_cast<uint8>(t);
        blocks.push_back(block);
        // Freeing the oldest block after every third allocation mixes both operations and leaves
        // 2,000 - 666 = 1,334 blocks per thread for the loop below.
        if (i % 3 == 2) {
          allocator->Free(blocks.front());
          blocks.erase(blocks.begin());
        }
      }
      for (uint8* block : blocks) {
        EXPECT_EQ(block[0], static_cast<uint8>(t));
        allocator->Free(block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(allocator->CheckHeap());
}

}  // namespace
}  // namespace keel
