/*
 * Checks how often the wait looks at its condition and what it leaves in the thread's record. The
 * tests that look at the record run on a thread of their own, because a record left by an earlier
 * wait on the same thread would spoil the expectation of null.
 */
#include "keel/platform/spin_wait.h"

#include <gtest/gtest.h>

#include <thread>

#include "keel/base/check_testing.h"
#include "keel/base/performance_counter.h"

namespace keel {
namespace {

TEST(SpinWaitTest, AConditionAlreadyTrueReturnsWithoutWaiting) {
  std::thread([] {
    int32 looks = 0;
    SpinWaitUntil(BoundFunction<bool()>([&looks] { return ++looks > 0; }), 10.0f);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(ThreadWaitStatistics::TryGet(), nullptr);
  }).join();
}

TEST(SpinWaitTest, SleepsBetweenLooksAndAddsTheWaitToTheThreadsRecord) {
  std::thread([] {
    int32 looks = 0;
    const uint64 before = ReadPerformanceCounter();
    // False on looks 1 to 3 and true on look 4, which makes three sleeps.
    SpinWaitUntil(BoundFunction<bool()>([&looks] { return ++looks == 4; }), 0.002f);
    const uint64 elapsed = ReadPerformanceCounter() - before;
    EXPECT_EQ(looks, 4);
    ThreadWaitStatistics* record = ThreadWaitStatistics::TryGet();
    ASSERT_NE(record, nullptr);
    // Three sleeps of 2 ms, counted once each; the record holds no more than the call took.
    EXPECT_GE(record->waitTicks, PerformanceCounterFrequency() * 6 / 1000);
    // The wait reads the counter inside the span measured here, so its share cannot be larger.
    EXPECT_LE(record->waitTicks, elapsed);
    const uint64 first = record->waitTicks;
    looks = 0;
    SpinWaitUntil(BoundFunction<bool()>([&looks] { return ++looks == 2; }), 0.001f);
    EXPECT_GT(record->waitTicks, first);
    EXPECT_EQ(ThreadWaitStatistics::TryGet(), record);
  }).join();
}

TEST(SpinWaitTest, AnUnboundConditionIsACheckedError) {
  ScopedCheckThrows throws;
  EXPECT_THROW(SpinWaitUntil(BoundFunction<bool()>(), 0.001f), CheckFailedError);
}

}  // namespace
}  // namespace keel
