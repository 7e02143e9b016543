#include "keel/io/cache/block_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "keel/io/cache/async_read_file.h"
#include "keel/base/check_testing.h"
#include "keel/diagnostics/console/console_testing.h"

namespace keel {
namespace {

// Slots handed out by a private cache whose blocks belong to no reader.
TEST(BlockCacheTest, ReleasedSlotsAreReusedInReleaseOrder) {
  BlockCache cache(3);
  ScopedLock hold(cache.lock);
  const int32 a = cache.AcquireSlot(nullptr, 0);
  const int32 b = cache.AcquireSlot(nullptr, 1);
  const int32 c = cache.AcquireSlot(nullptr, 2);
  EXPECT_EQ(a, 0);  // the list starts in slot order
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(cache.FreeSlots(), 0);
  cache.UnpinSlot(b);
  cache.UnpinSlot(a);
  cache.UnpinSlot(c);
  EXPECT_EQ(cache.FreeSlots(), 3);
  EXPECT_EQ(cache.AcquireSlot(nullptr, 3), b);
  EXPECT_EQ(cache.AcquireSlot(nullptr, 4), a);
  EXPECT_EQ(cache.AcquireSlot(nullptr, 5), c);
}

TEST(BlockCacheTest, PinningTakesASlotOutOfTheListAndKeepsItsBlock) {
  BlockCache cache(2);
  ScopedLock hold(cache.lock);
  const int32 a = cache.AcquireSlot(nullptr, 7);
  cache.UnpinSlot(a);
  EXPECT_EQ(cache.FreeSlots(), 2);
  EXPECT_EQ(cache.PinSlot(a), 1);
  EXPECT_EQ(cache.PinSlot(a), 2);
  EXPECT_EQ(cache.FreeSlots(), 1);
  EXPECT_EQ(cache.SlotRecord(a).blockIndex, 7);
  EXPECT_NE(cache.GetBlockMemory(a), nullptr);
  cache.UnpinSlot(a);
  EXPECT_TRUE(cache.IsSlotPinned(a));
  cache.UnpinSlot(a);
  EXPECT_FALSE(cache.IsSlotPinned(a));
  EXPECT_EQ(cache.SlotRecord(a).blockIndex, 7);  // still cached
  // The other slot was never used: it is the head and goes first.
  EXPECT_EQ(cache.AcquireSlot(nullptr, 8), 1 - a);
}

std::u16string RunLine(const char16* line) {
  RecordingLogDevice output;
  EXPECT_TRUE(ConsoleRegistry::Get()->ProcessConsoleInput(line, output, nullptr));
  const std::vector<std::u16string> texts = output.Texts();
  return texts.size() == 1 ? texts[0] : u"(not one line)";
}

// The flush command is there before the process-wide cache is made, and says when there is
// nothing to flush.
TEST(BlockCacheTest, TheFlushCommandIsRegisteredBeforeTheCacheExists) {
  BlockCache::DestroyGlobal();
  ASSERT_FALSE(BlockCache::Exists());
  EXPECT_EQ(RunLine(u"blockCache.Flush"), u"No block cache exists yet: nothing to flush.");
  EXPECT_FALSE(BlockCache::Exists());
  BlockCache::Get();
  EXPECT_EQ(RunLine(u"blockCache.Flush"), u"The block cache holds no block now.");
  BlockCache::DestroyGlobal();
}

TEST(BlockCacheTest, MisuseIsACheckedError) {
  BlockCache cache(1);
  ScopedLock hold(cache.lock);
  ScopedCheckThrows throws;
  EXPECT_THROW(cache.UnpinSlot(0), CheckFailedError);  // never pinned
  const int32 a = cache.AcquireSlot(nullptr, 0);
  EXPECT_THROW(cache.AcquireSlot(nullptr, 1), CheckFailedError);  // none free
  cache.UnpinSlot(a);
  EXPECT_THROW(cache.UnpinSlot(a), CheckFailedError);
  EXPECT_THROW(cache.GetBlockMemory(a), CheckFailedError);  // not pinned
  EXPECT_THROW(cache.QueueRequestForDeletion(nullptr), CheckFailedError);
}

}  // namespace
}  // namespace keel
