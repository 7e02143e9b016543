/*
 * Checks the deciding functions with plain numbers, so the results don't depend on the machine,
 * its configuration or the command line. A table of cases drives ComputeMemorySizeClass, and two
 * further tests cover the rounding of memory sizes and the class names.
 */
#include "keel/config/memory_size_class.h"

#include <gtest/gtest.h>

#include <string>

namespace keel {
namespace {

constexpr uint64 kGiB = uint64{1} << 30;

struct SizeClassCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // characters GoogleTest accepts there.
  const char* name;
  uint32 memoryGB;
  MemorySizeThresholds thresholds;
  int32 switchValue;
  int32 expected;
};

class MemorySizeClassTableTest : public ::testing::TestWithParam<SizeClassCase> {};

TEST_P(MemorySizeClassTableTest, TakesTheLargestClassWhoseThresholdIsMet) {
  const SizeClassCase& c = GetParam();
  EXPECT_EQ(
      ComputeMemorySizeClass(c.memoryGB, c.thresholds, kDefaultMemorySizeClass, c.switchValue),
      c.expected);
}

// Thresholds are listed from the largest class to the smallest. In MeetsDefault, 20 GB meets 8
// (class 3) and then 16 (class 2), but not 32, so 2 stays.
INSTANTIATE_TEST_SUITE_P(
    Classes, MemorySizeClassTableTest,
    ::testing::Values(
        SizeClassCase{"NoThresholds", 16, {0, 0, 0, 0, 0}, -1, kDefaultMemorySizeClass},
        SizeClassCase{"BelowSmaller", 16, {0, 0, 0, 24, 12}, -1, 4},
        SizeClassCase{"BelowSmallest", 16, {0, 0, 0, 24, 20}, -1, 5},
        SizeClassCase{"SmallerWithoutSmallest", 16, {0, 0, 0, 24, 0}, -1, 4},
        SizeClassCase{"MeetsSmaller", 24, {0, 0, 0, 24, 12}, -1, 3},
        SizeClassCase{"MeetsLarger", 32, {64, 32, 0, 0, 0}, -1, 1},
        SizeClassCase{"MeetsLargest", 64, {64, 32, 16, 8, 4}, -1, 0},
        SizeClassCase{"MeetsDefault", 20, {64, 32, 16, 8, 4}, -1, 2},
        SizeClassCase{
            "NegativeThresholdsUnused", 1, {-1, -1, -1, -1, -1}, -1, kDefaultMemorySizeClass},
        SizeClassCase{"SwitchWins", 64, {64, 32, 16, 8, 4}, 5, 5},
        SizeClassCase{"SwitchOutsideTheClasses", 64, {}, 7, 7}),
    [](const ::testing::TestParamInfo<SizeClassCase>& info) { return info.param.name; });

// A limit of 1 << 47 bytes is 131072 GB, so the physical size decides the first two results; in
// the third the 4 GB limit does.
TEST(MemorySizeClassTest, GigabytesRoundUpAndTakeTheSmallerLimit) {
  EXPECT_EQ(MemorySizeInGigabytes(8 * kGiB, uint64{1} << 47), 8u);
  EXPECT_EQ(MemorySizeInGigabytes(8 * kGiB + 1, uint64{1} << 47), 9u);
  EXPECT_EQ(MemorySizeInGigabytes(64 * kGiB, 4 * kGiB), 4u);
  EXPECT_EQ(MemorySizeInGigabytes(0, 4 * kGiB), 0u);
}

// The u16string on the left makes these compare the text, not the pointers.
TEST(MemorySizeClassTest, ClassesOutsideOneToFiveAreNamedLikeClassZero) {
  EXPECT_EQ(std::u16string(MemorySizeClassName(7)), MemorySizeClassName(0));
  EXPECT_EQ(std::u16string(MemorySizeClassName(-1)), MemorySizeClassName(0));
  EXPECT_NE(std::u16string(MemorySizeClassName(5)), MemorySizeClassName(0));
}

}  // namespace
}  // namespace keel
