/*
 * Drives a ShortLivedAllocationTracker over a spy heap through its public calls and checks when it
 * is enabled, what it reports and when it forgets its stacks. A test sends the start command,
 * allocates and frees through the tracker, then calls Update to close an interval. The report is
 * read back from the captured main log, so the capture has to exist before the Update that
 * reports.
 */
#include "keel/memory/debug/short_lived_allocation_tracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "keel/diagnostics/internal/main_log_capture.h"
#include "keel/memory/debug/debug_allocator_testing.h"

namespace keel {
namespace {

// Counts messages, not occurrences, and matches substrings: "allocation: 3" would also match a
// count of 30.
int CountLines(ScopedMainLogCapture& capture, const char16* part) {
  int count = 0;
  for (const std::u16string& text : capture.Texts()) {
    if (text.find(part) != std::u16string::npos) ++count;
  }
  return count;
}

constexpr const char16* kCountLine = u"Blocks freed within the interval of their allocation";

class ShortLivedTrackerTest : public ::testing::Test {
 protected:
  ShortLivedTrackerTest() { tracker_.Initialize(); }
  // Declared before tracker_, which points to it, so it is built first and destroyed last.
  SpyAllocator heap_;
  ShortLivedAllocationTracker tracker_{&heap_, TrackingTableSizes{64, 64, 64, 64}};
};

// Staying out of line, with the barrier after the call ruling out a tail call, keeps this
// function's own frame on the captured stack.
__attribute__((noinline)) void* AllocateHere(Allocator& allocator) {
  void* block = allocator.Allocate(32, 0);
  asm volatile("" ::: "memory");
  return block;
}

TEST_F(ShortLivedTrackerTest, AStartWithoutANumberReportsAtTheFirstUpdate) {
  EXPECT_FALSE(tracker_.IsEnabled());
  tracker_.Free(tracker_.Allocate(16, 0));  // not counted: disabled
  EXPECT_EQ(tracker_.CallStackCount(), 0);

  EXPECT_TRUE(tracker_.HandleCommand(nullptr, u"mem.ShortLivedStart", nullptr));
  EXPECT_TRUE(tracker_.IsEnabled());
  // Not unrolled: each copy of the loop body would be a stack of its own.
#pragma GCC unroll 1
  for (int i = 0; i < 3; ++i) tracker_.Free(AllocateHere(tracker_));
  void* kept = tracker_.Allocate(64, 0);
  EXPECT_GE(tracker_.CallStackCount(), 2);

  ScopedMainLogCapture capture;
  tracker_.Update();
  EXPECT_FALSE(tracker_.IsEnabled());
  // Every stack seen is reported, also with a count of 0: the allocation whose block lived on
  // and the frees' own stack.
  EXPECT_EQ(CountLines(capture, kCountLine), 3);
  // The three rounds share one call stack, so they add up to one line with 3, not three lines with
  // 1.
  EXPECT_EQ(CountLines(capture, u"allocation: 3"), 1);
  EXPECT_EQ(CountLines(capture, u"allocation: 0"), 2);
  EXPECT_EQ(tracker_.CallStackCount(), 0);
  tracker_.Free(kept);
}

TEST_F(ShortLivedTrackerTest, CountsOverTheIntervalsAskedForAndReportsAtMostSixteen) {
  EXPECT_TRUE(tracker_.HandleCommand(nullptr, u"mem.ShortLivedStart intervals=1", nullptr));
  // Twenty distinct stacks: one per recursion depth.
  std::function<void(int)> descend = [&](int depth) {
    if (depth == 0) {
      tracker_.Free(tracker_.Allocate(8, 0));
      return;
    }
    descend(depth - 1);
  };
  for (int depth = 0; depth < 20; ++depth) descend(depth);
  ScopedMainLogCapture capture;
  // With intervals=1 there are two intervals: this Update closes the first without a report, the
  // next one reports.
  tracker_.Update();
  EXPECT_TRUE(tracker_.IsEnabled());
  EXPECT_EQ(CountLines(capture, kCountLine), 0);
  tracker_.Update();
  EXPECT_FALSE(tracker_.IsEnabled());
  // At least twenty stacks were seen, so sixteen lines show the cap at work.
  EXPECT_EQ(CountLines(capture, kCountLine), ShortLivedAllocationTracker::kReportedStacks);
}

TEST_F(ShortLivedTrackerTest, OtherCommandsGoToTheInnerAllocator) {
  // The name merely begins like the start command, so matching by prefix would enable the tracker
  // here.
  EXPECT_FALSE(tracker_.HandleCommand(nullptr, u"mem.ShortLivedStartNot", nullptr));
  EXPECT_FALSE(tracker_.IsEnabled());
}

// The report forgets every call stack while other threads capture theirs.
TEST_F(ShortLivedTrackerTest, TheResetRacesCapturesOnOtherThreads) {
  heap_.snapshots = false;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) tracker_.Free(tracker_.Allocate(24, 0));
    });
  }
  ScopedMainLogCapture capture;
  for (int round = 0; round < 20; ++round) {
    tracker_.HandleCommand(nullptr, u"mem.ShortLivedStart", nullptr);
    // Gives the workers a chance to allocate while the tracker is enabled.
    std::this_thread::yield();
    tracker_.Update();
  }
  stop = true;
  // The workers use stop and tracker_ by reference, so they must end before either is destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(tracker_.IsEnabled());
}

}  // namespace
}  // namespace keel
