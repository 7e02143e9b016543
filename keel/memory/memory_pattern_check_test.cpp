/*
 * Checks that an intact block passes, and that counts below four bytes pass without touching
 * memory.
 */
#include "keel/memory/memory_pattern_check.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

TEST(MemoryPatternTest, IntactBlocksAndTinyCounts) {
  alignas(4) uint8 block[1024 + 3];
  EXPECT_TRUE(MemoryPatternTest(block, 1024));
  uint32 last;
  // Bytes 1,020 to 1,023 are the last of 256 words.
  __builtin_memcpy(&last, block + 1020, 4);
  EXPECT_EQ(last, 0x1337C0DEu);
  block[1024] = 0x5A;
  EXPECT_TRUE(MemoryPatternTest(block + 1024, 3));  // fewer than four bytes: nothing touched
  EXPECT_EQ(block[1024], 0x5A);
  EXPECT_TRUE(MemoryPatternTest(block, 0));
}

}  // namespace
}  // namespace keel
