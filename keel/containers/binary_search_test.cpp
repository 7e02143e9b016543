/*
 * Checks the halving searches against std::lower_bound and std::upper_bound on small sorted
 * arrays, then the projection and custom-ordering forms against fixed positions.
 */
#include "keel/containers/binary_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace keel {
namespace {

// Every position of every value in sorted arrays with runs, against the standard searches.
TEST(BinarySearchTest, AgreesWithTheStandardSearches) {
  // With the empty array the count is 0, so no search may read an element.
  const std::vector<std::vector<int32>> arrays = {
      {}, {5}, {2, 4, 6, 6, 6, 8}, {2, 2, 4, 4, 6, 6, 6, 7, 8}, {1, 1, 1, 1}, {0, 3, 9, 12, 40}};
  for (const std::vector<int32>& a : arrays) {
    const int32 n = static_cast<int32>(a.size());
    // The range reaches past both ends of every array, so positions 0 and n both occur.
    for (int32 v = -1; v <= 41; ++v) {
      const int32 lower = static_cast<int32>(std::lower_bound(a.begin(), a.end(), v) - a.begin());
      const int32 upper = static_cast<int32>(std::upper_bound(a.begin(), a.end(), v) - a.begin());
      EXPECT_EQ(LowerBound(a.data(), n, v), lower) << v;
      EXPECT_EQ(UpperBound(a.data(), n, v), upper) << v;
      // A hit must be the first of its run: 6 in {2, 4, 6, 6, 6, 8} gives 2.
      EXPECT_EQ(BinarySearch(a.data(), n, v), lower < n && a[lower] == v ? lower : -1) << v;
      EXPECT_EQ(LowerBound(a.data(), int64{n}, v), int64{lower});
    }
  }
}

TEST(BinarySearchTest, ProjectionAndOrderingForms) {
  struct Record {
    int32 key;
    const char* name;
  };
  const Record records[] = {{1, "a"}, {3, "b"}, {3, "c"}, {7, "d"}};
  auto key = [](const Record& r) { return r.key; };
  EXPECT_EQ(LowerBoundByKey(records, 4, 3, key), 1);
  EXPECT_EQ(UpperBoundByKey(records, 4, 3, key), 3);
  // The lower bound of 4 is position 3, whose key 7 comes after 4, hence -1.
  EXPECT_EQ(BinarySearchByKey(records, 4, 4, key), -1);
  EXPECT_EQ(BinarySearchByKey(records, 4, 7, key), 3);
  const int32 descending[] = {9, 7, 7, 2};
  // Must agree with the array's order: 9 comes before 7 because after(9, 7) is true.
  auto after = [](int32 a, int32 b) { return a > b; };
  EXPECT_EQ(LowerBoundBy(descending, 4, 7, after), 1);
  EXPECT_EQ(UpperBoundBy(descending, 4, 7, after), 3);
  EXPECT_EQ(BinarySearchBy(descending, 4, 2, after), 3);
  EXPECT_EQ(BinarySearchBy(descending, 4, 8, after), -1);
}

}  // namespace
}  // namespace keel
