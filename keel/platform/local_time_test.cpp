#include "keel/platform/local_time.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

TEST(LocalTimeTest, FieldsAndTicksAgree) {
  LocalTimeFields fields;
  GetLocalTime(&fields);
  const int64 ticks = LocalDateTimeTicks();
  EXPECT_GE(fields.year, 2020);
  EXPECT_GE(fields.month, 1);
  EXPECT_LE(fields.month, 12);
  EXPECT_GE(fields.dayOfWeek, 0);
  EXPECT_LE(fields.dayOfWeek, 6);
  EXPECT_LT(fields.millisecond, 1000);
  // The ticks' seconds within the day match the fields (both local), give or take a second.
  const int64 secondOfDay = (ticks / kTicksPerSecond) % 86400;
  const int64 fromFields = fields.hour * 3600 + fields.minute * 60 + fields.second;
  const int64 difference = (secondOfDay - fromFields + 86400) % 86400;
  EXPECT_TRUE(difference <= 1 || difference == 86399) << difference;
  // 0001-01-01 was a Monday, so the ticks' day number gives the weekday (away from midnight).
  if (difference == 0) {
    EXPECT_EQ((ticks / (86400 * kTicksPerSecond) + 1) % 7, fields.dayOfWeek);
  }
}

}  // namespace
}  // namespace keel
