/*
 * Checks where blocks land, how far the cursor moves and which size is stored, then that exhausted
 * or null arenas fail their checks.
 */
#include "keel/memory/scratch_arena.h"

#include <gtest/gtest.h>

#include <cstring>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

TEST(ScratchArenaTest, BlocksAreAlignedAndCarryTheirSizeBeforeThem) {
  struct Case {
    int32 start;  // the cursor's offset into a 64-aligned range
    uint64 size;
    uint32 alignment;
    int32 blockAt;
    int32 cursorAfter;
  };
  // In the last case 3 + 7 + 32 is 42, rounded down to 32 for the block, and the cursor moves to 3
  // + 100 + 8 + 32 = 143.
  const Case cases[] = {
      {0, 4, 4, 8, 20},     // below 16 bytes: at least 8-aligned
      {0, 8, 0, 8, 24},
      {1, 16, 0, 16, 41},   // 16 bytes and more: at least 16-aligned
      {0, 1, 64, 64, 73},
      {3, 100, 32, 32, 143},
  };
  for (const Case& c : cases) {
    alignas(64) uint8 range[256] = {};
    ScratchArena arena{range + c.start, range + sizeof(range)};
    auto* block = static_cast<uint8*>(arena.Allocate(c.size, c.alignment));
    EXPECT_EQ(block - range, c.blockAt) << c.start << " " << c.size << " " << c.alignment;
    EXPECT_EQ(arena.cursor - range, c.cursorAfter) << c.size;
    uint64 stored = 0;
    std::memcpy(&stored, block - 8, sizeof(stored));
    EXPECT_EQ(stored, c.size);
  }
}

TEST(ScratchArenaTest, AnArenaThatRunsOutOrHasNoMemoryIsACheckedError) {
  ScopedCheckThrows throws;
  alignas(64) uint8 range[20] = {};
  ScratchArena arena{range, range + sizeof(range)};
  EXPECT_NE(arena.Allocate(4, 4), nullptr);  // takes all 20 bytes
  // Even an empty block needs 16 bytes, and none are left.
  EXPECT_THROW(arena.Allocate(0, 0), CheckFailedError);
  ScratchArena huge{range, range + sizeof(range)};
  // Adding 16 to this size would wrap to 11 and seem to fit in 20 bytes, so the size must be
  // compared first.
  EXPECT_THROW(huge.Allocate(~uint64{0} - 4, 0), CheckFailedError);
  ScratchArena empty;
  EXPECT_THROW(empty.Allocate(4, 0), CheckFailedError);
}

}  // namespace
}  // namespace keel
