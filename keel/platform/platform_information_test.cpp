/*
 * Checks that the default memory record carries the same constant words as the measured one and
 * zeros in all the others.
 */
#include "keel/platform/platform_information.h"

#include <gtest/gtest.h>

#include "keel/base/virtual_memory.h"

namespace keel {
namespace {

TEST(PlatformInformationTest, TheDefaultStatisticsKeepTheConstantsAndZeroTheFigures) {
  PlatformMemoryStatistics measured{};
  QueryPlatformMemoryStatistics(&measured);
  PlatformMemoryStatistics defaults;
  // A nonzero pattern in each word first, so that a word the call leaves unwritten fails the
  // checks below and cannot pass as a zero by chance.
  for (int64& value : defaults.values) value = 0x5555;
  EXPECT_EQ(DefaultMemoryStats(&defaults), &defaults);
  for (int32 i = 0; i < 8; ++i) EXPECT_EQ(defaults.values[i], measured.values[i]) << i;
  for (int32 i = 8; i < 15; ++i) EXPECT_EQ(defaults.values[i], 0) << i;
  const PlatformMemoryConstants* constants = GetPlatformMemoryConstants();
  EXPECT_EQ(defaults.values[0], static_cast<int64>(constants->physicalBytes));
  EXPECT_EQ(defaults.values[7], static_cast<int64>(constants->physicalGB));
  EXPECT_EQ(PlatformConstantInt(), static_cast<int32>(constants->physicalGB));
  // The process uses memory, so the measured figures are not the defaults.
  EXPECT_GT(measured.values[8], 0);
}

}  // namespace
}  // namespace keel
