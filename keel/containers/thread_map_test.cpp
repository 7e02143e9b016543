#include "keel/containers/thread_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace keel {
namespace {

struct Thread {
  uint32 id;
};

// Reaches the bucket heads, which the map keeps to itself.
class InspectedThreadMap : public ThreadMap<Thread> {
 public:
  const int32* BucketHeads() const { return Heads(); }
};

bool InsideObject(const void* object, size_t size, const void* address) {
  const auto* begin = static_cast<const char*>(object);
  const auto* at = static_cast<const char*>(address);
  return at >= begin && at < begin + size;
}

// The registry's removal of a thread by its object: the first element in slot order that
// holds it, removed by its id.
int32 RemoveThreadObject(ThreadMap<Thread>& map, Thread* thread) {
  const uint32* id = map.FindKeyOfValue(thread);
  return id != nullptr ? map.Remove(uint32{*id}) : 0;
}

TEST(ThreadMapTest, ElementsLiveInsideTheMapUpTo256Threads) {
  static_assert(sizeof(ThreadMap<Thread>::Element) == 24, "id, object pointer and two links");
  std::vector<Thread> threads(300);
  for (uint32 i = 0; i < 300; ++i) threads[i].id = 1000 + i * 7;

  InspectedThreadMap map;
  auto storageInside = [&] {
    return InsideObject(&map, sizeof(map), &map[0]) &&
           InsideObject(&map, sizeof(map), map.GetSlots().LiveSlotBits().Words()) &&
           InsideObject(&map, sizeof(map), map.BucketHeads());
  };
  for (uint32 i = 0; i < 256; ++i) map.Add(threads[i].id, &threads[i]);
  EXPECT_EQ(map.Count(), 256);
  EXPECT_EQ(map.BucketCount(), 128);
  EXPECT_TRUE(storageInside());

  map.Add(threads[256].id, &threads[256]);
  EXPECT_FALSE(InsideObject(&map, sizeof(map), &map[0]));  // the 257th moves the elements out
  EXPECT_FALSE(InsideObject(&map, sizeof(map), map.GetSlots().LiveSlotBits().Words()));
  EXPECT_EQ(map.BucketCount(), 128);  // 128 buckets still serve 257 threads
  EXPECT_TRUE(InsideObject(&map, sizeof(map), map.BucketHeads()));
  map.Add(threads[257].id, &threads[257]);
  EXPECT_EQ(map.BucketCount(), 256);
  EXPECT_FALSE(InsideObject(&map, sizeof(map), map.BucketHeads()));

  // Threads going away do not bring the elements back by themselves.
  for (uint32 i = 257; i >= 254; --i) EXPECT_EQ(map.Remove(threads[i].id), 1);
  EXPECT_EQ(map.Count(), 254);
  EXPECT_FALSE(InsideObject(&map, sizeof(map), &map[0]));
  EXPECT_EQ(map.BucketCount(), 256);
  for (uint32 i = 0; i < 254; ++i) EXPECT_EQ(*map.Find(threads[i].id), &threads[i]);

  // A capacity change does.
  map.Shrink();
  EXPECT_TRUE(InsideObject(&map, sizeof(map), &map[0]));
}

TEST(ThreadMapTest, FewThreadsUseTheInlineBucketsAndIdsAboveTheMaskShareOne) {
  std::vector<Thread> threads = {{5}, {5 + 128}, {5 + 256}, {6}};
  InspectedThreadMap map;
  for (Thread& t : threads) map.Add(t.id, &t);
  EXPECT_EQ(map.BucketCount(), 128);  // never below the inline buckets, also with 4 threads
  EXPECT_TRUE(InsideObject(&map, sizeof(map), map.BucketHeads()));
  EXPECT_EQ(map.GetSlots()[0].bucketIndex, 5);
  EXPECT_EQ(map.GetSlots()[1].bucketIndex, 5);
  EXPECT_EQ(map.GetSlots()[2].bucketIndex, 5);
  for (Thread& t : threads) EXPECT_EQ(*map.Find(t.id), &t);
  EXPECT_EQ(map.Find(5 + 384), nullptr);

  // Registering an id again replaces the thread object and keeps one element.
  Thread again{5 + 128};
  bool present = false;
  EXPECT_EQ(map.Add(again.id, &again, &present), 1);
  EXPECT_TRUE(present);
  EXPECT_EQ(map.Count(), 4);
  EXPECT_EQ(*map.Find(5 + 128), &again);
}

TEST(ThreadMapTest, RemovingAThreadObjectTwiceChangesNothingTheSecondTime) {
  std::vector<Thread> threads = {{11}, {12}, {13}};
  ThreadMap<Thread> map;
  EXPECT_EQ(map.Remove(11), 0);  // empty map
  for (Thread& t : threads) map.Add(t.id, &t);
  EXPECT_EQ(RemoveThreadObject(map, &threads[1]), 1);
  EXPECT_EQ(RemoveThreadObject(map, &threads[1]), 0);
  EXPECT_EQ(map.Count(), 2);
  EXPECT_EQ(*map.Find(11), &threads[0]);
  EXPECT_EQ(*map.Find(13), &threads[2]);
  EXPECT_EQ(map.Remove(12), 0);
}

}  // namespace
}  // namespace keel
