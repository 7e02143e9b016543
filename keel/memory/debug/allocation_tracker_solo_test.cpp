// The tracker as the process's global allocator, built by the allocator's creation because the
// environment asks for it: each test runs in a child process of its own, whose first allocation
// reads the variable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "keel/memory/debug/allocation_tracker.h"
#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

class ProcessAllocationTrackerDeathTest : public ::testing::Test {
 protected:
  // Small tables, so that they must grow.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv(kTrackAllocationsVariable, "16", 1);
  }
  void TearDown() override { unsetenv(kTrackAllocationsVariable); }
};

AllocationTracker* ProcessTracker() {
  MemoryFreeCreating(nullptr);
  return dynamic_cast<AllocationTracker*>(GetGlobalAllocator());
}

TEST_F(ProcessAllocationTrackerDeathTest, CreationPutsTheTrackerInAndItsTableGrowthIsNotRecorded) {
  EXPECT_EXIT(
      {
        AllocationTracker* tracker = ProcessTracker();
        if (tracker == nullptr) _exit(2);
        void* blocks[2000];
        const int32 before = tracker->LiveCount();
        // Far past the sixteen reserved entries: the maps grow through the global allocator,
        // which is the tracker itself, while the thread is inside it.
        for (void*& block : blocks) block = MemoryAlloc(24);
        if (tracker->LiveCount() != before + 2000) _exit(3);
        for (void* block : blocks) MemoryFree(block);
        _exit(tracker->LiveCount() == before ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessAllocationTrackerDeathTest, TheDoubleFreeCommandShowsTheDetection) {
  EXPECT_DEATH(
      {
        AllocationTracker* tracker = ProcessTracker();
        if (tracker == nullptr) _exit(2);
        tracker->HandleCommand(nullptr, u"mem.DoubleFreeTest", nullptr);
      },
      "is freed that is not live");
}

}  // namespace
}  // namespace keel
