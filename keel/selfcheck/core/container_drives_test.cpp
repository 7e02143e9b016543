/*
 * Pins the pseudo-random stream and the key order derived from it to literal values, runs every
 * consistency drive, and tests SortedArrayMap on its own. The tests with tracked values read a
 * shared registry, whose live count must be back at zero once the maps are gone.
 */
#include "keel/selfcheck/core/container_drives.h"

#include <gtest/gtest.h>

#include <vector>

#include "keel/selfcheck/core/sorted_array_map.h"
#include "keel/selfcheck/core/tracked_test_value.h"

namespace keel {
namespace {

TEST(RandomStreamLcgTest, RepeatsTheFixedSequence) {
  RandomStreamLcg random;
  std::vector<int32> drawn;
  for (int32 i = 0; i < 10; ++i) drawn.push_back(random.NextIndex(10));
  // The first state is 2044445496, about 0.476 of 2^32, so an index below 10 comes out as 4.
  EXPECT_EQ(drawn, (std::vector<int32>{4, 6, 5, 9, 0, 5, 6, 5, 2, 2}));
  RandomStreamLcg single;
  for (int32 i = 0; i < 5; ++i) EXPECT_EQ(single.NextIndex(1), 0);
  EXPECT_EQ(single.NextIndex(0), 0);
}

// The drives' shuffle and the first lookups after it, for ten keys.
TEST(RandomStreamLcgTest, ShuffleAndLookupOrderOfTenKeys) {
  std::vector<int32> keys = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  RandomStreamLcg random;
  // Repeats the swap loop of TimeLookups instead of calling it, so a change there must be made
  // here too.
  for (int32 i = 0; i < 10; ++i) {
    const int32 e = random.NextIndex(10);
    if (e != i) std::swap(keys[i], keys[e]);
  }
  EXPECT_EQ(keys, (std::vector<int32>{0, 6, 3, 9, 4, 7, 1, 2, 5, 8}));
  std::vector<int32> lookups;
  for (int32 i = 0; i < 5; ++i) lookups.push_back(random.NextIndex(10));
  // These are positions in the shuffled array, so the keys looked up are 0, 3, 1, 6, 1.
  EXPECT_EQ(lookups, (std::vector<int32>{0, 2, 6, 1, 6}));
}

TEST(ContainerDrivesTest, KeysOfOneIndexAreEqualAndOfTwoDiffer) {
  EXPECT_TRUE(NameKeyOf(17) == NameKeyOf(17));
  EXPECT_FALSE(NameKeyOf(17) == NameKeyOf(71));
  EXPECT_TRUE(WideString::Equals(StringKeyOf(3), StringKeyOf(3), false));
  EXPECT_FALSE(WideString::Equals(StringKeyOf(3), StringKeyOf(30), true));
}

TEST(ContainerDrivesTest, EveryConsistencyDriveRunsCleanTwice) {
  // The bound is the last enum value and has to follow when a drive is added.
  for (int32 drive = 1; drive <= 9; ++drive) {
    for (int32 round = 0; round < 2; ++round) {
      RunConsistencyDrive(static_cast<ConsistencyDrive>(drive));
      EXPECT_EQ(GetTrackedValueRegistry().LiveCount(), 0) << drive;
    }
  }
}

struct IntBefore {
  static bool Before(int32 a, int32 b) { return a < b; }
};

TEST(SortedArrayMapTest, KeepsKeysOrderedAndReplacesPresentOnes) {
  GetTrackedValueRegistry().Reset();
  {
    SortedArrayMap<int32, TrackedTestValue, IntBefore> map;
    const int32 keys[] = {5, 1, 9, 3, 7, 1, 5};
    for (int32 key : keys) map.Add(key, TrackedTestValue(kTrackedValueText, key));
    // Seven adds with 1 and 5 repeated leave five entries; the matching live count shows that
    // replaced values were destroyed.
    ASSERT_EQ(map.Count(), 5);
    EXPECT_TRUE(map.IsOrdered());
    EXPECT_EQ(GetTrackedValueRegistry().LiveCount(), 5);
    ASSERT_NE(map.Find(9), nullptr);
    EXPECT_EQ(map.Find(9)->Number(), 9);
    EXPECT_EQ(map.Find(4), nullptr);
    map.Remove(4);
    map.Remove(1);
    EXPECT_EQ(map.Count(), 4);
    EXPECT_EQ(map[0].key, 3);
  }
  EXPECT_EQ(GetTrackedValueRegistry().LiveCount(), 0);
}

}  // namespace
}  // namespace keel
