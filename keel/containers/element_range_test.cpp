/*
 * Checks that slices of an ElementRange are clamped to the range, and that a negative count is
 * refused on construction.
 */
#include "keel/containers/element_range.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

TEST(ElementRangeTest, SliceClampsToTheRange) {
  uint8 bytes[7] = {0, 1, 2, 3, 4, 5, 6};
  const ElementRange<uint8> range(bytes, 7);
  struct Case {
    int32 start, n;
    int32 offset, count;
  };
  // A start of -1 becomes 4294967295 and is clamped to the end, 7, leaving nothing; an n of -1
  // takes all 4 elements from 3 on.
  const Case cases[] = {{5, 10, 5, 2}, {9, 1, 7, 0}, {0, 7, 0, 7}, {2, 3, 2, 3},
                        {-1, 3, 7, 0}, {3, -1, 3, 4}, {7, 0, 7, 0}};
  for (const Case& c : cases) {
    const ElementRange<uint8> slice = range.Slice(static_cast<uint32>(c.start), static_cast<uint32>(c.n));
    EXPECT_EQ(slice.Data(), bytes + c.offset) << c.start << "," << c.n;
    EXPECT_EQ(slice.Count(), c.count) << c.start << "," << c.n;
  }
  ElementRange<uint8> inPlace(bytes, 7);
  inPlace.SliceInPlace(1, 4);
  // Relative to the slice [1, 5), so it starts at byte 3 and has 2 left.
  inPlace.SliceInPlace(2, 100);
  EXPECT_EQ(inPlace.Data(), bytes + 3);
  EXPECT_EQ(inPlace.Count(), 2);
}

TEST(ElementRangeTest, NegativeCountIsACheckedError) {
  ScopedCheckThrows checks;
  char16 units[2] = {u'a', u'b'};
  EXPECT_THROW(ElementRange<char16>(units, -1), CheckFailedError);
}

}  // namespace
}  // namespace keel
