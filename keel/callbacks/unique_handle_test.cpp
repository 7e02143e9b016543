/*
 * Checks the handle counter in two ways: a local counter started just below the 64-bit limit shows
 * the wrap, and threads drawing on the process-wide counter show that handles stay distinct.
 */
#include "keel/callbacks/unique_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

namespace keel {
namespace {

TEST(UniqueHandleTest, WrapAroundSkipsZero) {
  // The first Next returns the maximum; the second computes 0, so it adds again and returns 1.
  UniqueHandleCounter counter(std::numeric_limits<uint64>::max() - 1);
  EXPECT_EQ(counter.Next(), std::numeric_limits<uint64>::max());
  EXPECT_EQ(counter.Next(), 1u);
  EXPECT_EQ(counter.Next(), 2u);
}

TEST(UniqueHandleTest, ThreadsGetDistinctNonZeroHandles) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 100000;
  std::vector<std::vector<UniqueHandle>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&taken, t]() {
      // Each thread fills only its own list, so the lists need no lock.
      taken[t].reserve(kCalls);
      for (int i = 0; i < kCalls; ++i) taken[t].push_back(NewUniqueHandle());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<UniqueHandle> all;
  for (const auto& list : taken) {
    // Each thread sees its own handles rise.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(all.end(), list.begin(), list.end());
  }
  std::sort(all.begin(), all.end());
  // Once sorted, equal handles would be neighbours.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_NE(all.front(), 0u);
}

}  // namespace
}  // namespace keel
