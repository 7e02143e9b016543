#include "keel/base/performance_counter.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

TEST(PerformanceCounterTest, MonotonicInNanoseconds) {
  const uint64 first = ReadPerformanceCounter();
  const uint64 second = ReadPerformanceCounter();
  EXPECT_LE(first, second);
  EXPECT_EQ(PerformanceCounterFrequency(), 1000000000u);
}

TEST(PerformanceCounterDeathTest, SecondsPerCycleBeforeInitTimingIsACheckedError) {
  // The child starts afresh, so nothing has initialised the timing there yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(SecondsPerCycle(), "SecondsPerCycle read before InitTiming");
}

TEST(PerformanceCounterTest, ConversionsRestOnSecondsPerCycle) {
  InitTiming();
  InitTiming();  // a second initialisation changes nothing
  EXPECT_DOUBLE_EQ(SecondsPerCycle(), 1e-9);
  EXPECT_DOUBLE_EQ(SecondsPerCycleValue(), 1e-9);
  EXPECT_DOUBLE_EQ(CyclesToSeconds(1500000000ull), 1.5);
  EXPECT_DOUBLE_EQ(CyclesToMilliseconds(2500000ull), 2.5);
  // Counts of 2^63 and more convert as unsigned values.
  EXPECT_DOUBLE_EQ(CyclesToSeconds(1ull << 63), 9223372036.854775808);
  const double first = PlatformSecondsNow();
  const double second = PlatformSecondsNow();
  EXPECT_LE(first, second);
  EXPECT_GT(first, 16777216.0);
}

TEST(PerformanceCounterTest, TheProcessStartedBeforeTheLibraryLoadedAndBeforeNow) {
  InitTiming();
  const double nowSeconds = CyclesToSeconds(ReadPerformanceCounter());
  const double loadSeconds = LoadTimeSeconds - (PlatformSecondsNow() - nowSeconds);
  EXPECT_GT(StartTimeSeconds, 0.0);
  EXPECT_LE(StartTimeSeconds, loadSeconds + 1e-6);
  EXPECT_LE(loadSeconds, nowSeconds + 1e-6);
  // The test program started a moment ago, not a day ago.
  EXPECT_LT(nowSeconds - StartTimeSeconds, 3600.0);
}

TEST(PerformanceCounterTest, TheSecondsAccumulatorAddsOnlyTheTimeSinceItsLastReading) {
  InitTiming();
  double total = 2.0;
  const double start = PlatformSecondsNow();
  SecondsAccumulator accumulator{start, &total};
  EXPECT_EQ(accumulator.Accumulate(), total);
  const double middle = accumulator.lastTime;
  EXPECT_GE(middle, start);
  EXPECT_DOUBLE_EQ(total, 2.0 + (middle - start));
  EXPECT_EQ(accumulator.Accumulate(), total);
  EXPECT_GE(accumulator.lastTime, middle);
  // The two spans add up to the one from the first reading to the last.
  EXPECT_DOUBLE_EQ(total, 2.0 + (accumulator.lastTime - start));
}

}  // namespace
}  // namespace keel
