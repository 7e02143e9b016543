#include "keel/base/per_thread_singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "keel/base/thread_id.h"

namespace keel {
namespace {

// Each object remembers who made it; its destructor tells on which thread it ran.
struct Tracked {
  static std::mutex mutex;
  static std::vector<std::pair<uint32, uint32>> destroyed;  // {creator, destroying thread}
  static std::atomic<int> live;
  uint32 creator = CurrentThreadId();
  int32 uses = 0;
  Tracked() { ++live; }
  ~Tracked() {
    --live;
    std::lock_guard<std::mutex> hold(mutex);
    destroyed.emplace_back(creator, CurrentThreadId());
  }
};
std::mutex Tracked::mutex;
std::vector<std::pair<uint32, uint32>> Tracked::destroyed;
std::atomic<int> Tracked::live{0};

// Several threads at once: each gets one object of its own, made on its first use and
// deleted on that same thread as it ends.
TEST(PerThreadSingletonTest, EachThreadHasItsOwnObjectUntilItEnds) {
  constexpr int kThreads = 6;
  std::atomic<int> ready{0};
  std::vector<Tracked*> objects(kThreads);
  std::vector<uint32> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ids[t] = CurrentThreadId();
      EXPECT_EQ(PerThreadSingleton<Tracked>::TryGet(), nullptr);
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();  // first uses at once
      Tracked& mine = PerThreadSingleton<Tracked>::Get();
      for (int i = 0; i < 100; ++i) ++PerThreadSingleton<Tracked>::Get().uses;
      EXPECT_EQ(&PerThreadSingleton<Tracked>::Get(), &mine);
      EXPECT_EQ(PerThreadSingleton<Tracked>::TryGet(), &mine);
      EXPECT_EQ(mine.creator, CurrentThreadId());
      EXPECT_EQ(mine.uses, 100);
      objects[t] = &mine;
      ++ready;
      while (ready.load() < 2 * kThreads) std::this_thread::yield();  // all alive here
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Tracked::live.load(), 0);
  std::lock_guard<std::mutex> hold(Tracked::mutex);
  ASSERT_EQ(Tracked::destroyed.size(), static_cast<size_t>(kThreads));
  for (const auto& [creator, destroyer] : Tracked::destroyed) EXPECT_EQ(creator, destroyer);
  for (int a = 0; a < kThreads; ++a) {
    for (int b = a + 1; b < kThreads; ++b) EXPECT_NE(objects[a], objects[b]);
  }
}

struct Reentering {
  static std::atomic<int> made;
  static std::atomic<int> destroyed;
  bool first;
  Reentering() : first(made.fetch_add(1) == 0) {}
  // The first object's destructor uses the singleton again, as a logging destructor may.
  ~Reentering() {
    ++destroyed;
    if (first) PerThreadSingleton<Reentering>::Get();
  }
};
std::atomic<int> Reentering::made{0};
std::atomic<int> Reentering::destroyed{0};

TEST(PerThreadSingletonTest, AnObjectMadeWhileTheThreadEndsIsDeletedToo) {
  std::thread([] { PerThreadSingleton<Reentering>::Get(); }).join();
  EXPECT_EQ(Reentering::made.load(), 2);
  EXPECT_EQ(Reentering::destroyed.load(), 2);
}

}  // namespace
}  // namespace keel
