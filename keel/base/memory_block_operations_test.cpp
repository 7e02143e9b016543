/*
 * Checks the block swaps at every pair of offsets from 0 to 7, then the refusals of
 * MemorySwapBlocks and the fill, copy, move and compare wrappers. The swap tests compare whole
 * buffers, so a byte written just outside the range fails them as surely as a wrong byte inside.
 */
#include "keel/base/memory_block_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

// Two buffers with distinct patterns and guard bytes around the swapped range.
struct SwapFixture {
  static constexpr int kGuard = 8;
  std::vector<uint8> a, b;
  // With the guard in front and an offset of at most 7, at least 9 bytes remain behind the range.
  SwapFixture(uint64 bytes) : a(bytes + 2 * kGuard + 8), b(bytes + 2 * kGuard + 8) {
    for (size_t i = 0; i < a.size(); ++i) {
      // At equal indices the two patterns never agree: they differ by 6 * i + 199, which is odd
      // and so never 0 modulo 256.
      a[i] = static_cast<uint8>(i * 7 + 1);
      b[i] = static_cast<uint8>(i * 13 + 200);
    }
  }
};

TEST(MemoryBlockOperationsTest, SwapExchangesExactlyTheBytesAskedForAtAnyAlignment) {
  // 0 to 8 and 16 take the inline cases of MemorySwap; the other sizes go through
  // MemorySwapBlocks.
  const uint64 sizes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 31, 64, 100};
  for (uint64 bytes : sizes) {
    for (int offsetA = 0; offsetA < 8; ++offsetA) {
      for (int offsetB = 0; offsetB < 8; ++offsetB) {
        SwapFixture f(bytes);
        const std::vector<uint8> a0 = f.a, b0 = f.b;
        const int startA = SwapFixture::kGuard + offsetA;
        const int startB = SwapFixture::kGuard + offsetB;
        MemorySwap(f.a.data() + startA, f.b.data() + startB, bytes);
        for (size_t i = 0; i < f.a.size(); ++i) {
          const bool inA = i >= size_t(startA) && i < startA + bytes;
          const bool inB = i >= size_t(startB) && i < startB + bytes;
          // Maps an index in one buffer to its partner in the other. With offsets 2 and 5 the
          // ranges start at 10 and 13, so a[10] must now hold b0[13].
          ASSERT_EQ(f.a[i], inA ? b0[i - startA + startB] : a0[i])
              << "bytes " << bytes << " offsets " << offsetA << "," << offsetB << " at " << i;
          ASSERT_EQ(f.b[i], inB ? a0[i - startB + startA] : b0[i]);
        }
      }
    }
  }
}

TEST(MemoryBlockOperationsTest, SwapBlocksMatchesSwapRangesForEverySizeAndOffsetPair) {
  // 9 is the smallest size MemorySwapBlocks accepts.
  for (uint64 bytes = 9; bytes <= 100; ++bytes) {
    for (int offsetA = 0; offsetA < 8; ++offsetA) {
      for (int offsetB = 0; offsetB < 8; ++offsetB) {
        SwapFixture f(bytes), expected(bytes);
        uint8* a = f.a.data() + SwapFixture::kGuard + offsetA;
        uint8* b = f.b.data() + SwapFixture::kGuard + offsetB;
        // The reference swap runs on a second fixture, which the constructor fills with the same
        // patterns.
        std::swap_ranges(expected.a.data() + SwapFixture::kGuard + offsetA,
                         expected.a.data() + SwapFixture::kGuard + offsetA + bytes,
                         expected.b.data() + SwapFixture::kGuard + offsetB);
        MemorySwapBlocks(a, b, bytes);
        ASSERT_EQ(f.a, expected.a) << bytes << " bytes, offsets " << offsetA << "," << offsetB;
        ASSERT_EQ(f.b, expected.b) << bytes << " bytes, offsets " << offsetA << "," << offsetB;
      }
    }
  }
}

TEST(MemoryBlockOperationsTest, SwapBlocksRefusesSmallSizesAndNullBlocks) {
  // Must be in place before the calls, as the expectations need a failed check to arrive as
  // CheckFailedError.
  ScopedCheckThrows throws;
  uint8 a[16] = {}, b[16] = {};
  EXPECT_THROW(MemorySwapBlocks(a, b, 8), CheckFailedError);
  // 9 bytes pass the size check, so only the null pointer can be refused.
  EXPECT_THROW(MemorySwapBlocks(nullptr, b, 9), CheckFailedError);
  EXPECT_THROW(MemorySwapBlocks(a, nullptr, 9), CheckFailedError);
}

TEST(MemoryBlockOperationsTest, SetUsesTheLowByteAndCopiesReturnTheDestination) {
  uint8 block[8];
  EXPECT_EQ(MemorySet(block, 0x141, sizeof(block)), block);
  for (uint8 byte : block) EXPECT_EQ(byte, 0x41);
  EXPECT_EQ(MemoryZero(block, 4), block);
  EXPECT_EQ(block[3], 0);
  EXPECT_EQ(block[4], 0x41);
  uint8 other[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(MemoryCopy(block, other, 8), block);
  EXPECT_EQ(MemoryCompare(block, other, 8), 0);
  EXPECT_EQ(MemoryMove(other + 1, other, 7), other + 1);  // overlapping
  // The move leaves other as 1, 1, 2, 3, 4, 5, 6, 7; a forward byte-by-byte copy would have spread
  // the first 1 over the whole block.
  EXPECT_EQ(other[1], 1);
  EXPECT_EQ(other[7], 7);
  EXPECT_LT(MemoryCompare(other, block, 8), 0);  // other[1] = 1 < block[1] = 2
  EXPECT_GT(MemoryCompare(block, other, 8), 0);
}

}  // namespace
}  // namespace keel
