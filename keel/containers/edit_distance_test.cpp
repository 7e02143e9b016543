/*
 * Checks the one-row LevenshteinDistance in two ways: against a table of known distances, and
 * against a plain full-matrix computation on short random sequences.
 */
#include "keel/containers/edit_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace keel {
namespace {

GrowableArray<int32> Array(std::initializer_list<int32> values) {
  return GrowableArray<int32>(values.begin(), values.end());
}

// Each pair is measured in both directions, since with unit costs the distance is symmetric. For
// {1, 2, 3, 4} and {5, 1, 2, 3} it is 2: insert the 5 in front and delete the 4.
TEST(EditDistanceTest, ArrayForm) {
  const struct {
    GrowableArray<int32> a;
    GrowableArray<int32> b;
    int32 distance;
  } cases[] = {
      {Array({}), Array({}), 0},
      {Array({}), Array({1, 2, 3}), 3},
      {Array({1, 2, 3}), Array({}), 3},
      {Array({1, 2, 3}), Array({1, 2, 3}), 0},
      {Array({1, 2, 3}), Array({1, 3}), 1},
      {Array({1, 2, 3}), Array({3, 2, 1}), 2},
      {Array({7}), Array({8}), 1},
      {Array({1, 2, 3, 4}), Array({5, 1, 2, 3}), 2},
      {Array({-1, 0}), Array({0, -1}), 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LevenshteinDistance(c.a, c.b), c.distance);
    EXPECT_EQ(LevenshteinDistance(c.b, c.a), c.distance);
  }
}

// The full matrix, as a reference for the one-row form.
int32 FullMatrixDistance(const std::vector<int32>& a, const std::vector<int32>& b) {
  // The extra row and column stand for the empty prefix: reaching it from i elements takes i
  // deletions.
  std::vector<std::vector<int32>> d(a.size() + 1, std::vector<int32>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = int32(i);
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = int32(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
  }
  return d[a.size()][b.size()];
}

TEST(EditDistanceTest, AgreesWithTheFullMatrixOnRandomSequences) {
  // The fixed seed gives the same sequences on every run. Lengths of 0 to 11 include empty inputs,
  // and only four different values make matches frequent.
  std::mt19937 random(17);
  for (int round = 0; round < 300; ++round) {
    std::vector<int32> a(random() % 12);
    std::vector<int32> b(random() % 12);
    for (int32& v : a) v = int32(random() % 4);
    for (int32& v : b) v = int32(random() % 4);
    ASSERT_EQ(LevenshteinDistance(a.data(), int32(a.size()), b.data(), int32(b.size())),
              FullMatrixDistance(a, b))
        << round;
  }
}

}  // namespace
}  // namespace keel
