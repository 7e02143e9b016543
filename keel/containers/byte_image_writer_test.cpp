/*
 * Builds one small image through appends, alignment and growth, checking offsets, zero padding and
 * the recorded alignment, then the rejected arguments.
 */
#include "keel/containers/byte_image_writer.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

TEST(ByteImageWriterTest, PiecesLandAtAlignedOffsetsWithZerosBetween) {
  ByteImageWriter image;
  const uint8 abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(image.Append(abc, 3), 0);
  EXPECT_EQ(image.AlignTo(8), 8);
  EXPECT_EQ(image.Append(abc, 2), 8);
  EXPECT_EQ(image.AlignTo(4), 12);
  EXPECT_EQ(image.AlignTo(4), 12);  // aligned already
  // The later, smaller request for 4 does not lower the maximum.
  EXPECT_EQ(image.maxAlignment, 8);
  image.GrowTo(16);
  EXPECT_EQ(image.Size(), 16);
  const uint8 expected[16] = {'a', 'b', 'c', 0, 0, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0};
  for (int32 i = 0; i < 16; ++i) EXPECT_EQ(image.bytes[i], expected[i]) << i;
  // A null source is fine here because zero bytes skip the copy.
  EXPECT_EQ(image.Append(nullptr, 0), 16);

  ScopedCheckThrows throws;
  EXPECT_THROW(image.GrowTo(15), CheckFailedError);
  EXPECT_THROW(image.AlignTo(3), CheckFailedError);
  // Zero passes the power-of-two bit test, so only the alignment > 0 condition rejects it.
  EXPECT_THROW(image.AlignTo(0), CheckFailedError);
  EXPECT_THROW(image.Append(abc, -1), CheckFailedError);
}

}  // namespace
}  // namespace keel
