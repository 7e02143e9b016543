/*
 * Pins where Int32Range and IntRange differ at the upper bound, and how IntRange measures,
 * intersects and shifts, up to the int32 limits.
 */
#include "keel/base/int_range.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

TEST(IntRangeTest, TheTwoRangesDifferOnlyAtTheUpperBound) {
  struct Case {
    int32 v;
    bool halfOpen;
    bool closed;
  };
  for (const Case& c : {Case{2, false, false}, Case{3, true, true}, Case{4, true, true},
                        Case{5, false, true}, Case{6, false, false}}) {
    EXPECT_EQ((Int32Range{3, 5}.Contains(c.v)), c.halfOpen) << c.v;
    EXPECT_EQ((IntRange{3, 5}.Contains(c.v)), c.closed) << c.v;
  }
}

TEST(IntRangeTest, SizeEmptinessIntersectionAndOffset) {
  EXPECT_EQ((IntRange{3, 5}.Size()), 2);
  EXPECT_TRUE((IntRange{5, 5}.IsEmpty()));
  EXPECT_TRUE((IntRange{6, 5}.IsEmpty()));
  EXPECT_FALSE((IntRange{4, 5}.IsEmpty()));
  // The int64 subtraction gives 4294967295; in 32 bits it could wrap to -1 and read as empty.
  EXPECT_FALSE((IntRange{INT32_MIN, INT32_MAX}.IsEmpty()));

  struct Case {
    IntRange a, b, common;
  };
  // Touching ranges give low = high = 5, which fails low < high, so the result is {0, 0} although
  // both contain 5.
  for (const Case& c : {Case{{0, 5}, {5, 9}, {0, 0}}, Case{{0, 5}, {3, 9}, {3, 5}},
                        Case{{3, 9}, {0, 5}, {3, 5}}, Case{{0, 9}, {2, 4}, {2, 4}},
                        Case{{0, 2}, {4, 6}, {0, 0}}}) {
    const IntRange common = c.a.Intersect(c.b);
    EXPECT_EQ(common.lower, c.common.lower);
    EXPECT_EQ(common.upper, c.common.upper);
  }

  IntRange moved{3, 5};
  moved.Offset(-10);
  EXPECT_EQ(moved.lower, 0);
  EXPECT_EQ(moved.upper, 0);
  // Each bound is clamped on its own, so the size can shrink: 3 - 4 stops at 0, 5 - 4 is 1.
  IntRange partly{3, 5};
  partly.Offset(-4);
  EXPECT_EQ(partly.lower, 0);
  EXPECT_EQ(partly.upper, 1);
  IntRange far{10, INT32_MAX - 1};
  far.Offset(5);
  EXPECT_EQ(far.lower, 15);
  EXPECT_EQ(far.upper, INT32_MAX);
}

}  // namespace
}  // namespace keel
