/*
 * The tests pin single seed constants, their XOR combinations and the range checks, and compare
 * the vector hash with a plain scalar loop.
 */
#include "keel/math/tile_seeds.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

TEST(TileSeedTest, ConstantsPerBitAndRanges) {
  EXPECT_EQ(TileCellSeed16(0, 0, 0), 0);
  EXPECT_EQ(TileCellSeed16(0, 0, 1), 0);
  EXPECT_EQ(TileCellSeed16(1, 0, 0), 0xF68E);
  EXPECT_EQ(TileCellSeed16(0, 8, 0), 0x0454);
  EXPECT_EQ(TileCellSeed16(3, 1, 0), 0xF68E ^ 0x8E56 ^ 0x94C4);
  // The repeated constants of row 1 cancel.
  EXPECT_EQ(TileCellSeed16(15, 15, 1), 0x4414 ^ 0x8828 ^ 0xA28A ^ 0x265E);
  // Declared before the three out-of-range calls, which expect a failed check to arrive as
  // CheckFailedError.
  ScopedCheckThrows checks;
  EXPECT_THROW(TileCellSeed16(16, 0, 0), CheckFailedError);
  EXPECT_THROW(TileCellSeed16(0, -1, 0), CheckFailedError);
  EXPECT_THROW(TileCellSeed16(0, 0, 2), CheckFailedError);
}

TEST(TileSeedTest, WordsHashMatchesTheWordByWordForm) {
  uint32 words[16];
  for (uint32 seed : {0u, 1u, 0xFFFFFFF0u, 0x12345678u}) {
    uint32 expected = 0;
    for (uint32 i = 0; i < 16; ++i) {
      // With seed 0 this leaves i << 7, so word 3 is 384 and contributes 387 to the XOR.
      words[i] = seed * (i + 1) ^ (i << 7);
      expected ^= words[i] + i;
    }
    EXPECT_EQ(Words16Hash(words), expected) << seed;
  }
}

}  // namespace
}  // namespace keel
