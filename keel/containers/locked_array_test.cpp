/*
 * Tests the hand-over from Add to TakeAll twice: on one thread with elements that count their live
 * instances, then with four producers racing one consumer that tallies each value.
 */
#include "keel/containers/locked_array.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "keel/containers/counted_element_testing.h"

namespace keel {
namespace {

TEST(LockedArrayTest, TakeAllReplacesWhatTheTargetHeldAndEmptiesTheArray) {
  using internal::CountedElement;
  // The counter is shared by all instances, so it starts from zero; the inner scope destroys array
  // and out before the final check.
  CountedElement::live = 0;
  {
    LockedArray<CountedElement> array;
    array.Add(CountedElement(1));
    array.Add(CountedElement(2));
    GrowableArray<CountedElement> out;
    out.Add(CountedElement(7));
    array.TakeAll(out);
    ASSERT_EQ(out.Count(), 2);
    EXPECT_EQ(*out[0].value, 1);
    EXPECT_EQ(*out[1].value, 2);
    EXPECT_EQ(array.Count(), 0);
    EXPECT_EQ(CountedElement::live, 2);  // the element out held is gone
    array.TakeAll(out);
    EXPECT_EQ(out.Count(), 0);
    array.Add(CountedElement(3));
    EXPECT_EQ(array.Count(), 1);
  }
  EXPECT_EQ(CountedElement::live, 0);
}

// Producers add while a consumer takes batches: every element arrives exactly once.
TEST(LockedArrayTest, BatchesTakenWhileThreadsAddLoseNothing) {
  constexpr int32 kThreads = 4;
  constexpr int32 kPerThread = 5000;
  LockedArray<int32> array;
  std::vector<std::thread> producers;
  for (int32 t = 0; t < kThreads; ++t) {
    producers.emplace_back([&array, t] {
      // Thread t adds the values from t * 5000 up to t * 5000 + 4999, so no two adds share an
      // index into seen.
      for (int32 i = 0; i < kPerThread; ++i) array.Add(t * kPerThread + i);
    });
  }
  std::vector<int32> seen(kThreads * kPerThread, 0);
  int32 taken = 0;
  GrowableArray<int32> batch;
  // Counts elements instead of stopping at an empty batch, which may only mean that the producers
  // are behind.
  while (taken < kThreads * kPerThread) {
    array.TakeAll(batch);
    for (int32 value : batch) ++seen[value];
    taken += batch.Count();
  }
  for (std::thread& producer : producers) producer.join();
  array.TakeAll(batch);
  EXPECT_EQ(batch.Count(), 0);
  for (int32 count : seen) ASSERT_EQ(count, 1);
}

}  // namespace
}  // namespace keel
