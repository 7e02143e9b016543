/*
 * Checks the clock readers against one another and the text formatters against fixed fields. Each
 * reader takes its own look at the clock, so comparisons between two of them allow for time
 * passing in between, while the formatters get set values and must match exactly.
 */
#include "keel/base/local_time.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "keel/base/internal/local_time_text.h"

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
  // Adding a day before the remainder keeps the difference small when midnight falls between the
  // readings: fields at 23:59:59 and ticks at 00:00:00 give 0 - 86399 + 86400 = 1.
  const int64 difference = (secondOfDay - fromFields + 86400) % 86400;
  EXPECT_TRUE(difference <= 1 || difference == 86399) << difference;
  // 0001-01-01 was a Monday, so the ticks' day number gives the weekday (away from midnight).
  if (difference == 0) {
    EXPECT_EQ((ticks / (86400 * kTicksPerSecond) + 1) % 7, fields.dayOfWeek);
  }
}

TEST(LocalTimeTest, UtcTicksAreLocalTicksLessTheOffset) {
  const int64 utc = UtcDateTimeTicks();
  const int64 local = LocalDateTimeTicks();
  const int64 fromLocal = local - LocalTimeOffsetTicks();
  EXPECT_GE(utc, kUnixEpochTicks);
  EXPECT_LT(fromLocal - utc, 2 * kTicksPerSecond);
  EXPECT_GT(fromLocal - utc, -2 * kTicksPerSecond);
}

TEST(LocalTimeTest, DateAndTimeTexts) {
  // The third value is dayOfWeek and the fourth is day, so the date text takes 7, not 5.
  const LocalTimeFields fields{2031, 3, 5, 7, 9, 5, 3, 999};
  char16 text[16];
  EXPECT_EQ(FormatDateText(fields, text, 16), 8);
  EXPECT_EQ(std::u16string(text), u"03/07/31");
  EXPECT_EQ(FormatTimeText(fields, text, 16), 8);
  EXPECT_EQ(std::u16string(text), u"09:05:03");
  EXPECT_EQ(FormatDateText(fields, text, 8), -1);  // no room for the terminator
  const LocalTimeFields y2k{2000, 12, 0, 31, 23, 59, 59, 0};
  EXPECT_EQ(FormatDateText(y2k, text, 16), 8);
  EXPECT_EQ(std::u16string(text), u"12/31/00");

  EXPECT_EQ(std::u16string(LocalDateText(text, 16)).size(), 8u);
  EXPECT_EQ(std::u16string(LocalTimeText(text, 16)).size(), 8u);
}

TEST(LocalTimeTest, DateTimeTextHasABufferPerThread) {
  const char16* mine = LocalDateTimeText();
  const std::u16string text = mine;
  ASSERT_EQ(text.size(), 17u) << std::string(text.begin(), text.end());
  EXPECT_EQ(text[2], u'/');
  EXPECT_EQ(text[8], u' ');
  EXPECT_EQ(text[11], u':');
  const char16* other = nullptr;
  std::thread([&other] { other = LocalDateTimeText(); }).join();
  // Only the addresses are compared: the other thread has ended, and its thread-local buffer with
  // it, so other must not be read through.
  EXPECT_NE(other, mine);
}

}  // namespace
}  // namespace keel
