#include "keel/tasks/closable_link_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace keel {
namespace {

const auto kWhileOpen = [](bool closed) { return !closed; };

// The task system's push: one link per payload, refused once the list is closed.
bool PushWhileOpen(ClosableLinkList& list, void* payload) {
  uint32 slot = 0;
  const bool pushed = list.PushUnlessClosed(
      [&](bool closed) { return LinkOnCondition(kWhileOpen, closed, &slot, payload); });
  if (!pushed && slot != 0) LockFreeLinkPool::FreeLink(slot);
  return pushed;
}

TEST(ClosableLinkListTest, PopAllAndCloseTakesEverythingNewestFirstThenRefusesPushes) {
  ClosableLinkList list;
  EXPECT_FALSE(list.IsClosed());
  int values[3];
  for (int& value : values) EXPECT_TRUE(PushWhileOpen(list, &value));
  GrowableArray<void*> out;
  list.PopAllAndClose(&out, [](bool) { return true; });
  ASSERT_EQ(out.Count(), 3);
  EXPECT_EQ(out[0], &values[2]);
  EXPECT_EQ(out[1], &values[1]);
  EXPECT_EQ(out[2], &values[0]);
  EXPECT_TRUE(list.IsClosed());

  // Refused: the maker answers 0 without taking a link.
  uint32 slot = 0;
  EXPECT_FALSE(list.PushUnlessClosed(
      [&](bool closed) { return LinkOnCondition(kWhileOpen, closed, &slot, &values[0]); }));
  EXPECT_EQ(slot, 0u);
  out.Clear();
  list.PopAllAndClose(&out, [](bool closed) { return closed; });
  EXPECT_EQ(out.Count(), 0);

  // The flag is whatever newClosed answers: false opens the list again.
  list.PopAllAndClose(&out, [](bool) { return false; });
  EXPECT_FALSE(list.IsClosed());
  EXPECT_TRUE(PushWhileOpen(list, &values[1]));
  list.PopAllAndClose(&out, [](bool) { return true; });
  ASSERT_EQ(out.Count(), 1);
  EXPECT_EQ(out[0], &values[1]);
}

TEST(ClosableLinkListTest, EveryAcceptedPushIsTakenByTheCloseAndNoRefusedOne) {
  constexpr int kThreads = 8;
  constexpr int kEach = 5000;
  ClosableLinkList list;
  std::vector<char> items(kThreads * kEach);
  std::vector<std::atomic<int>> accepted(kThreads * kEach);
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++started;
      for (int i = 0; i < kEach; ++i) {
        const int n = t * kEach + i;
        if (PushWhileOpen(list, &items[n])) accepted[n] = 1;
      }
    });
  }
  while (started.load() < kThreads) std::this_thread::yield();
  GrowableArray<void*> out;
  list.PopAllAndClose(&out, [](bool) { return true; });
  for (auto& thread : threads) thread.join();
  std::vector<int> taken(items.size());
  for (void* payload : out) ++taken[static_cast<char*>(payload) - items.data()];
  for (size_t n = 0; n < items.size(); ++n) ASSERT_EQ(taken[n], accepted[n].load()) << n;
}

}  // namespace
}  // namespace keel
