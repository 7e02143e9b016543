#include "keel/selfcheck/core/stack_sample_tracker.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/platform/frame_counter.h"

namespace keel {
namespace {

__attribute__((noinline)) void RecordAtSiteA(StackSampleTracker& tracker) {
  tracker.RecordStack(0, 1);  // the site alone: unrolled loops around it stay one stack
  // The empty asm after the call keeps it from becoming a tail call, which would drop this
  // function's frame from the recorded stack.
  asm volatile("");
}
__attribute__((noinline)) void RecordAtSiteB(StackSampleTracker& tracker) {
  tracker.RecordStack(0, 1);  // the site alone: unrolled loops around it stay one stack
  asm volatile("");
}
__attribute__((noinline)) void RecordAtSiteC(StackSampleTracker& tracker) {
  tracker.RecordStack(0, 1);  // the site alone: unrolled loops around it stay one stack
  asm volatile("");
}

__attribute__((noinline)) void Fill(StackSampleTracker& tracker, int32 a, int32 b, int32 c) {
  // Reading the counts back through volatile hides the constants from the optimiser, so it can't
  // specialise the loops for them.
  volatile int32 counts[3] = {a, b, c};
  a = counts[0];
  b = counts[1];
  c = counts[2];
  tracker.SetEnabled(true, true);
  for (int32 i = 0; i < a; ++i) RecordAtSiteA(tracker);
  for (int32 i = 0; i < b; ++i) RecordAtSiteB(tracker);
  for (int32 i = 0; i < c; ++i) RecordAtSiteC(tracker);
}

// The count at the start of a record line.
std::u16string CountOf(const std::u16string& line) { return line.substr(0, line.find(u' ')); }

TEST(StackSampleTrackerTest, ReportsByThresholdScaleAndElapsedFrames) {
  struct Case {
    const char* what;
    int32 threshold;
    float scale;
    std::vector<std::u16string> counts;
  };
  // Every case starts from counts 50, 10 and 5. At scale 0.5 the threshold 10 becomes 20, so only
  // 50 passes and prints as 25; at scale 2 it becomes 5, which drops the count equal to it and
  // prints 100 and 20.
  const Case cases[] = {
      {"threshold 10 prints only the first", 10, 1.0f, {u"50"}},
      {"threshold 0 prints all, largest first", 0, 1.0f, {u"50", u"10", u"5"}},
      {"scale 0.5 doubles the threshold and halves the counts", 10, 0.5f, {u"25"}},
      {"scale 2 halves the threshold", 10, 2.0f, {u"100", u"20"}},
  };
  for (const Case& c : cases) {
    StackSampleTracker tracker;
    Fill(tracker, 50, 10, 5);
    ASSERT_EQ(tracker.Records().Count(), 3) << c.what;
    RecordingLogDevice device;
    tracker.PrintReport(c.threshold, &device, c.scale);
    const std::vector<std::u16string> lines = device.Texts();
    // The extra line is the header.
    ASSERT_EQ(lines.size(), c.counts.size() + 1) << c.what;
    for (size_t i = 0; i < c.counts.size(); ++i) {
      EXPECT_EQ(CountOf(lines[i + 1]), c.counts[i]) << c.what;
    }
  }
}

TEST(StackSampleTrackerTest, ElapsedFramesRunToNowWhileEnabledAndToTheStopAfter) {
  StackSampleTracker tracker;
  tracker.Reset();
  Fill(tracker, 4, 0, 0);
  for (int32 i = 0; i < 4; ++i) AdvanceFrameCount();
  RecordingLogDevice running;
  tracker.PrintReport(0, &running, 1.0f);
  EXPECT_NE(running.Texts()[0].find(u"4 samples in 4 frames, 1.000 per frame"), std::u16string::npos);
  tracker.SetEnabled(false, true);
  // These four frames come after the stop, so the second report must still say 4 and not 8.
  for (int32 i = 0; i < 4; ++i) AdvanceFrameCount();
  RecordingLogDevice stopped;
  tracker.PrintReport(0, &stopped, 1.0f);
  EXPECT_NE(stopped.Texts()[0].find(u"in 4 frames"), std::u16string::npos);
  // No frames at all count as one.
  StackSampleTracker still;
  // The counter does not move between start and report, so the elapsed 0 is raised to 1.
  Fill(still, 2, 0, 0);
  RecordingLogDevice none;
  still.PrintReport(0, &none, 1.0f);
  const std::u16string header = none.Texts()[0];
  EXPECT_NE(header.find(u"2 samples in 1 frames"), std::u16string::npos) << std::string(header.begin(), header.end());
}

TEST(StackSampleTrackerTest, CountsPrintWithAll64BitsAndFramesStopAtTheFirstZero) {
  StackSampleTracker tracker;
  Fill(tracker, 1, 0, 0);
  // The const is cast away to plant a count above 2^32, which real sampling could not reach in a
  // test.
  auto& record = const_cast<CallStackHistogramRecord&>(tracker.Records()[0]);
  record.count = uint64{5000000000};
  // A real program counter is saved before the frames are zeroed, then placed in three slots so
  // that the fourth, a zero, ends the walk.
  const uint64 pc = record.frames[0];
  for (uint64& frame : record.frames) frame = 0;
  record.frames[0] = record.frames[1] = record.frames[2] = pc;
  RecordingLogDevice device;
  tracker.PrintReport(0, &device, 1.0f);
  const std::vector<std::u16string> lines = device.Texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(CountOf(lines[1]), u"5000000000");
  size_t frames = 0;
  // Four spaces precede each frame's text, while the number part has only a single space, so
  // counting the separators counts the frames.
  for (size_t at = lines[1].find(u"    "); at != std::u16string::npos; at = lines[1].find(u"    ", at + 4)) {
    ++frames;
  }
  EXPECT_EQ(frames, 3u);
}

TEST(StackSampleTrackerTest, AnEmptyTrackerPrintsOnlyTheHeaderAndResetForgets) {
  StackSampleTracker tracker;
  RecordingLogDevice empty;
  tracker.PrintReport(0, &empty, 1.0f);
  EXPECT_EQ(empty.Texts().size(), 1u);
  Fill(tracker, 3, 3, 0);
  tracker.Reset();
  EXPECT_EQ(tracker.Records().Count(), 0);
  EXPECT_EQ(tracker.StartCount(), FrameCount64.load(std::memory_order_relaxed));
  RecordingLogDevice after;
  tracker.PrintReport(0, &after, 1.0f);
  EXPECT_EQ(after.Texts().size(), 1u);
}

TEST(StackSampleTrackerTest, ARecordCallbackSeesEveryPrintedRecord) {
  // A lambda without captures is needed to convert to the plain function pointer, so the sum lives
  // in a static and is cleared for repeated runs.
  static int32 seen = 0;
  seen = 0;
  StackSampleTracker tracker;
  tracker.recordCallback = [](const CallStackHistogramRecord*, int64 count, LogDevice*) {
    seen += static_cast<int32>(count);
  };
  Fill(tracker, 7, 2, 0);
  RecordingLogDevice device;
  // Threshold 1 lets both counts through, 7 and 2, which makes the sum 9.
  tracker.PrintReport(1, &device, 1.0f);
  EXPECT_EQ(tracker.Records().Count(), 2);
  EXPECT_EQ(seen, 9);
}

TEST(StackSampleTrackerTest, ABadScaleIsACheckedError) {
  StackSampleTracker tracker;
  RecordingLogDevice device;
  // The scale is checked before anything is printed, and the death test matches a word of that
  // check's message.
  EXPECT_DEATH(tracker.PrintReport(0, &device, 0.0f), "scale");
}

}  // namespace
}  // namespace keel
