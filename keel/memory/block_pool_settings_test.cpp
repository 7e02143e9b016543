/*
 * Checks the five setting readers at their defaults, through the console and over tables of edge
 * values. The settings are process-wide, so the tests that change them hold a
 * ScopedBlockPoolSettings, which puts the old values back for the tests that follow.
 */
#include "keel/memory/block_pool_settings.h"

#include <gtest/gtest.h>

#include <climits>

#include "keel/diagnostics/console/console_registry.h"
#include "keel/memory/block_pool_settings_testing.h"

namespace keel {
namespace {

using internal::ScopedBlockPoolSettings;

// Holds only while the settings still have their initial values, so a test that runs earlier in
// the process must restore what it changes.
TEST(BlockPoolSettingsTest, DefaultsAtLoad) {
  EXPECT_EQ(ReadBlockBytes(), 262144);
  EXPECT_EQ(BlockBufferPoolBytes(), 16 * 1048576);
  EXPECT_EQ(BlockBufferPoolAlignment(), 4096u);
  EXPECT_EQ(RecentBlockCacheBytes(), 0);
  EXPECT_EQ(ChunkScratchBufferCount(), 4);
}

TEST(BlockPoolSettingsTest, TheConsoleVariablesSetTheSettings) {
  ScopedBlockPoolSettings restore;
  ConsoleVariable* variable = ConsoleRegistry::Get()->FindVariable(u"readBlockKilobytes");
  // An ASSERT, since the lines below dereference the pointer.
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->GetInt(), 256);
  variable->Set(u"512", 0);
  // Reads the global itself, which proves that the console variable writes to the int32 the
  // readers use.
  EXPECT_EQ(readBlockKilobytes, 512);
  for (const char16* name : {u"blockBufferPoolMegabytes", u"blockBufferPoolAlignment",
                             u"recentBlockCacheMegabytes", u"chunkScratchBufferCount"}) {
    EXPECT_NE(ConsoleRegistry::Get()->FindVariable(name), nullptr);
  }
  // Goes back through the console variable as well; the scoped object restores just the global.
  variable->Set(u"256", 0);
}

TEST(BlockPoolSettingsTest, SizesAreFiguredIn64BitsAndNonPositiveValuesTakeTheDefault) {
  ScopedBlockPoolSettings keep;
  const struct {
    int32 value;
    int64 readBlock;
    int64 pool;
    int64 cache;
    int32 scratch;
  } cases[] = {
      {0, 262144, 16 * 1048576LL, 0, 4},
      {-1, 262144, 16 * 1048576LL, 0, 4},
      {INT_MIN, 262144, 16 * 1048576LL, 0, 4},
      {1, 1024, 1048576, 1048576, 1},
      {64, 65536, 64 * 1048576LL, 64 * 1048576LL, 64},
      {4096, 4194304, 4096 * 1048576LL, 4096 * 1048576LL, 4096},  // 4 GiB: past 32 bits
      {INT_MAX, INT_MAX * 1024LL, INT_MAX * 1048576LL, INT_MAX * 1048576LL, INT_MAX},
  };
  for (const auto& c : cases) {
    // One value goes to four settings at once, so each row lists four results. For 64 these are
    // 65536 bytes for a block, 67108864 for the pool and the cache, and 64 scratch records.
    readBlockKilobytes = blockBufferPoolMegabytes = recentBlockCacheMegabytes =
        chunkScratchBufferCount = c.value;
    EXPECT_EQ(ReadBlockBytes(), c.readBlock) << c.value;
    EXPECT_EQ(BlockBufferPoolBytes(), c.pool) << c.value;
    EXPECT_EQ(RecentBlockCacheBytes(), c.cache) << c.value;
    EXPECT_EQ(ChunkScratchBufferCount(), c.scratch) << c.value;
  }
}

TEST(BlockPoolSettingsTest, AlignmentMustBeAPowerOfTwo) {
  ScopedBlockPoolSettings keep;
  // The rows cover both refusals, not above 0 and more than one bit set (4097 & 4096 is 4096), and
  // the powers of two from 1 to 1 << 30, the largest an int32 holds.
  const struct {
    int32 value;
    uint32 alignment;
  } cases[] = {{0, 4096}, {-16, 4096}, {INT_MIN, 4096}, {3, 4096}, {4097, 4096},
               {INT_MAX, 4096}, {1, 1}, {16, 16}, {65536, 65536}, {1 << 30, 1u << 30}};
  for (const auto& c : cases) {
    blockBufferPoolAlignment = c.value;
    EXPECT_EQ(BlockBufferPoolAlignment(), c.alignment) << c.value;
  }
}

}  // namespace
}  // namespace keel
