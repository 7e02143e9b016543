// The installers and the write-after-free probe work on the process's own global allocator,
// which they change for good: a program of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include "keel/diagnostics/command_line.h"
#include "keel/memory/debug/debug_allocator_commands.h"
#include "keel/memory/debug/debug_allocator_testing.h"
#include "keel/memory/debug/delayed_free_allocator.h"
#include "keel/memory/debug/fill_pattern_allocator.h"
#include "keel/memory/debug/guard_page_allocator.h"
#include "keel/memory/locked_allocator.h"
#include "keel/memory/memory_front_end.h"
#include "keel/platform/frame_counter.h"

namespace keel {
namespace {

// The steps build on each other: an install changes the process's allocator for the rest of the
// test, so the delayed-free proxy ends up around the fill-pattern proxy, which sits around base.
TEST(DebugAllocatorCommands, EachInstallerInstallsOnceAndTheProbeNeedsACatchingAllocator) {
  MemoryFreeCreating(nullptr);
  Allocator* base = GetGlobalAllocator();
  EXPECT_FALSE(CatchesWriteAfterFree(base));
  EXPECT_FALSE(WriteAfterFreeCommand());
  EXPECT_EQ(GetGlobalAllocator(), base);

  EXPECT_TRUE(InstallFillPatternAllocator());
  auto* fill = dynamic_cast<FillPatternAllocator*>(GetGlobalAllocator());
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->Inner(), base);
  // The second call stops at the flag the first one raised, before it reaches the allocator slot,
  // so no second proxy is stacked.
  EXPECT_FALSE(InstallFillPatternAllocator());
  EXPECT_EQ(GetGlobalAllocator(), fill);
  void* block = MemoryAlloc(8);
  EXPECT_TRUE(AllBytesAre(block, 0, 8, 0xCD));
  MemoryFree(block);
  // The walk steps from the fill-pattern proxy to base and finds neither catching type.
  EXPECT_FALSE(CatchesWriteAfterFree(GetGlobalAllocator()));

  EXPECT_TRUE(InstallDelayedFreeAllocator());
  auto* delayed = dynamic_cast<DelayedFreeAllocator*>(GetGlobalAllocator());
  ASSERT_NE(delayed, nullptr);
  EXPECT_EQ(delayed->Inner(), fill);
  EXPECT_FALSE(InstallDelayedFreeAllocator());
  EXPECT_EQ(GetGlobalAllocator(), delayed);
  EXPECT_TRUE(CatchesWriteAfterFree(GetGlobalAllocator()));
  // A block freed before the proxies came is released through them to its allocator.
  AdvanceFrameCount();
  MemoryFree(MemoryAlloc(32));
}

// These chains live on the stack and are not installed. The walk must look through the
// fill-pattern proxy and the lock to reach the guard-page allocator; with a plain heap below the
// lock it runs out and answers false.
TEST(DebugAllocatorCommands, AGuardPageBaseBelowALockCatchesToo) {
  GuardPageAllocator guard(false);
  LockedAllocator locked(&guard);
  FillPatternAllocator fill(&locked);
  EXPECT_TRUE(CatchesWriteAfterFree(&fill));
  SpyAllocator heap;
  LockedAllocator lockedHeap(&heap);
  EXPECT_FALSE(CatchesWriteAfterFree(&lockedHeap));
}

// The threadsafe style runs the statement in a freshly started copy of the program, so the switch
// set there does not reach the other tests.
TEST(DebugAllocatorCommandsDeathTest, TheFillPatternInstallerWaitsForMultithreading) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MemoryFreeCreating(nullptr);
        Allocator* before = GetGlobalAllocator();
        CommandLineSet(u"-nothreading");
        const bool installed = InstallFillPatternAllocator();
        _exit(!installed && GetGlobalAllocator() == before ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The probe writes at 64 / 2 = 32, hence byte 32 in the expected text. One frame advance makes the
// block's bucket the previous frame's, which the free of the 16-byte block then drains.
TEST(DebugAllocatorCommandsDeathTest, TheProbeEndsInTheUseAfterFreeReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        InstallDelayedFreeAllocator();
        if (!WriteAfterFreeCommand()) _exit(3);
        // No task scheduler here: the probe has run on this thread already.
        AdvanceFrameCount();
        MemoryFree(MemoryAlloc(16));
      },
      "Use after free: block .*, byte 32 is 0xCC, expected 0xDC");
}

}  // namespace
}  // namespace keel
