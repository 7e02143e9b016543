#include "keel/selfcheck/core/call_stack_histogram.h"

#include <gtest/gtest.h>

#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

[[gnu::noinline]] void RecordFromA(CallStackHistogram& histogram, int32 depth, uint8 merge,
                                   void* data = nullptr) {
  histogram.AddCurrentStack(0, data, depth, merge);
  asm volatile("");
}

[[gnu::noinline]] void RecordFromB(CallStackHistogram& histogram, int32 depth, uint8 merge) {
  histogram.AddCurrentStack(0, nullptr, depth, merge);
  asm volatile("");
}

// Two calls from different places inside one function.
[[gnu::noinline]] void RecordTwiceInOneFunction(CallStackHistogram& histogram, uint8 merge) {
  histogram.AddCurrentStack(0, nullptr, 1, merge);
  asm volatile("");
  histogram.AddCurrentStack(0, nullptr, 1, merge);
  asm volatile("");
}

// Every call comes from one place. A compiler may still see the only caller's count and unroll
// the loop into several call sites (the last one a tail call), so unrolling is switched off.
[[gnu::noinline]] void RecordRepeatedly(CallStackHistogram& histogram, int32 times, void* const* data) {
#pragma GCC unroll 1
  for (int32 i = 0; i < times; ++i) RecordFromA(histogram, 50, 0, data[i]);
}

int g_repeats = 0;
uint64 g_countSeen = 0;
void OnRepeat(CallStackHistogramRecord* record, void*) {
  ++g_repeats;
  g_countSeen = record->count;
}

TEST(CallStackHistogramTest, RepeatedStacksAreCountedAndTheirDataFreed) {
  CallStackHistogram histogram;
  histogram.repeatCallback = &OnRepeat;
  g_repeats = 0;
  void* first = MemoryAlloc(16);
  void* const data[3] = {first, MemoryAlloc(16), MemoryAlloc(16)};
  RecordRepeatedly(histogram, 3, data);
  RecordFromB(histogram, 50, 0);
  ASSERT_EQ(histogram.Records().Count(), 2);
  EXPECT_EQ(histogram.Records()[0].count, 3u);
  EXPECT_EQ(histogram.Records()[0].userData, first);
  EXPECT_EQ(g_repeats, 2);
  EXPECT_EQ(g_countSeen, 3u);
  EXPECT_EQ(histogram.Records()[1].count, 1u);
}

TEST(CallStackHistogramTest, DepthLimitsWhatTellsStacksApart) {
  CallStackHistogram histogram;
  // One kept frame: the frames inside RecordFromA and RecordFromB differ.
  RecordFromA(histogram, 1, 0);
  RecordFromB(histogram, 1, 0);
  EXPECT_EQ(histogram.Records().Count(), 2);
  EXPECT_EQ(histogram.Records()[0].frames[1], 0u);
  // No frame kept: every stack is the same.
  CallStackHistogram none;
  RecordFromA(none, 0, 0);
  RecordFromB(none, 0, 0);
  EXPECT_EQ(none.Records().Count(), 1);
}

TEST(CallStackHistogramTest, MergingJoinsPlacesOfOneFunction) {
  CallStackHistogram separate;
  RecordTwiceInOneFunction(separate, 0);
  EXPECT_EQ(separate.Records().Count(), 2);
  CallStackHistogram merged;
  RecordTwiceInOneFunction(merged, 1);
  EXPECT_EQ(merged.Records().Count(), 1);
  EXPECT_EQ(merged.Records()[0].count, 2u);
}

TEST(CallStackHistogramTest, DisabledCallsLeaveTheDataWithTheCaller) {
  CallStackHistogram histogram;
  histogram.enabled = 0;
  void* data = MemoryAlloc(16);
  RecordFromA(histogram, 50, 0, data);
  EXPECT_EQ(histogram.Records().Count(), 0);
  MemoryFree(data);
}

}  // namespace
}  // namespace keel
