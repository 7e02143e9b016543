/*
 * Exercises the list through the task system's way of pushing: first order, refusal and reopening
 * on one thread, then unbound callables, then eight threads pushing while the list is closed.
 * Payloads are addresses of test data, so the popped array shows which pushes were taken.
 */
#include "keel/tasks/closable_link_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/memory/lock_free_link_pool.h"

namespace keel {
namespace {

auto whileOpen = [](bool closed) { return !closed; };
auto closeIt = [](bool) { return true; };
auto openIt = [](bool) { return false; };
auto keepIt = [](bool closed) { return closed; };

// The task system's push: one link per payload, refused once the list is closed.
bool PushWhileOpen(ClosableLinkList& list, void* payload) {
  uint32 slot = 0;
  auto makeLink = [&](bool closed) { return LinkOnCondition(whileOpen, closed, &slot, payload); };
  const bool pushed = list.PushUnlessClosed(makeLink);
  // A link is left over when an attempt made while the list was open lost to a close and the next
  // attempt was refused.
  if (!pushed && slot != 0) LockFreeLinkPool::FreeLink(slot);
  return pushed;
}

TEST(ClosableLinkListTest, PopAllAndCloseTakesEverythingNewestFirstThenRefusesPushes) {
  ClosableLinkList list;
  EXPECT_FALSE(list.IsClosed());
  int values[3];
  for (int& value : values) EXPECT_TRUE(PushWhileOpen(list, &value));
  GrowableArray<void*> out;
  list.PopAllAndClose(&out, closeIt);
  ASSERT_EQ(out.Count(), 3);
  EXPECT_EQ(out[0], &values[2]);
  EXPECT_EQ(out[1], &values[1]);
  EXPECT_EQ(out[2], &values[0]);
  EXPECT_TRUE(list.IsClosed());

  // Refused: the maker answers 0 without taking a link.
  uint32 slot = 0;
  auto makeLink = [&](bool closed) {
    return LinkOnCondition(whileOpen, closed, &slot, &values[0]);
  };
  EXPECT_FALSE(list.PushUnlessClosed(makeLink));
  EXPECT_EQ(slot, 0u);
  out.Clear();
  // keepIt answers with the flag it is given, so this pop of an empty, closed list leaves it
  // closed for the next step to open.
  list.PopAllAndClose(&out, keepIt);
  EXPECT_EQ(out.Count(), 0);

  // The flag is whatever newClosed answers: false opens the list again.
  list.PopAllAndClose(&out, openIt);
  EXPECT_FALSE(list.IsClosed());
  EXPECT_TRUE(PushWhileOpen(list, &values[1]));
  list.PopAllAndClose(&out, closeIt);
  ASSERT_EQ(out.Count(), 1);
  EXPECT_EQ(out[0], &values[1]);
}

TEST(ClosableLinkListTest, UnboundCallablesAreCheckedErrors) {
  ScopedCheckThrows throws;
  ClosableLinkList list;
  GrowableArray<void*> out;
  EXPECT_THROW(list.PushUnlessClosed({}), CheckFailedError);
  EXPECT_THROW(list.PopAllAndClose(&out, {}), CheckFailedError);
  uint32 slot = 0;
  EXPECT_THROW(LinkOnCondition({}, false, &slot, nullptr), CheckFailedError);
  // The unbound predicate fails before a link is taken, so there is none to free.
  EXPECT_EQ(slot, 0u);
  EXPECT_FALSE(list.IsClosed());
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
        // Gives each push an item of its own: thread 2 at i = 3 uses 2 * 5000 + 3 = 10003.
        const int n = t * kEach + i;
        if (PushWhileOpen(list, &items[n])) accepted[n] = 1;
      }
    });
  }
  while (started.load() < kThreads) std::this_thread::yield();
  GrowableArray<void*> out;
  // Closes while the threads may still be pushing, so some pushes can land and others be refused.
  list.PopAllAndClose(&out, closeIt);
  for (auto& thread : threads) thread.join();
  std::vector<int> taken(items.size());
  for (void* payload : out) ++taken[static_cast<char*>(payload) - items.data()];
  // Equal counts mean that an accepted item was taken exactly once and a refused one not at all.
  for (size_t n = 0; n < items.size(); ++n) ASSERT_EQ(taken[n], accepted[n].load()) << n;
}

}  // namespace
}  // namespace keel
