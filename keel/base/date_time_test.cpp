/*
 * Checks the tick conversions against timegm and gmtime_r from the C library, and against fixed
 * expectations where the library is no guide, such as the ends of the int64 range. Fields go to
 * ticks, ticks to Unix seconds, and both are converted back and compared. Refused fields are
 * tested for leaving the output untouched, and the maker that ends the process on bad fields runs
 * in a death test.
 */
#include "keel/base/date_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace keel {
namespace {

struct CalendarCase {
  int32 year, month, day, hour, minute, second;
};

// Leap years and the turns of centuries, the epoch and both sides of it, month ends and the
// edges of the 32-bit time_t.
constexpr CalendarCase kDates[] = {
    {1970, 1, 1, 0, 0, 0},     {1969, 12, 31, 23, 59, 59}, {1970, 1, 1, 0, 0, 1},
    {1600, 2, 29, 12, 0, 0},   {1700, 3, 1, 0, 0, 0},      {1899, 12, 31, 23, 59, 59},
    {1900, 2, 28, 8, 30, 0},   {1900, 3, 1, 0, 0, 0},      {2000, 2, 29, 23, 59, 59},
    {2000, 3, 1, 0, 0, 0},     {2001, 1, 1, 0, 0, 0},      {2004, 2, 29, 1, 2, 3},
    {2023, 4, 30, 18, 45, 10}, {2024, 12, 31, 23, 59, 59}, {2038, 1, 19, 3, 14, 7},
    {2038, 1, 19, 3, 14, 8},   {2100, 2, 28, 0, 0, 0},     {2100, 3, 1, 0, 0, 0},
    {2400, 2, 29, 0, 0, 0},    {1, 1, 1, 0, 0, 0},         {1, 12, 31, 23, 59, 59},
    {9999, 12, 31, 23, 59, 59}, {1583, 10, 15, 0, 0, 0},   {1066, 10, 14, 9, 0, 0},
};

// What the C library says: seconds since the epoch of the fields, read as UTC.
int64 OracleSeconds(const CalendarCase& c) {
  std::tm fields{};
  // tm counts years from 1900 and months from 0, so 1970-01-01 goes in as 70, 0, 1.
  fields.tm_year = c.year - 1900;
  fields.tm_mon = c.month - 1;
  fields.tm_mday = c.day;
  fields.tm_hour = c.hour;
  fields.tm_min = c.minute;
  fields.tm_sec = c.second;
  return static_cast<int64>(timegm(&fields));
}

TEST(DateTimeTest, TicksAgreeWithTheCLibraryBothWays) {
  for (const CalendarCase& c : kDates) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                    << ":" << c.minute << ":" << c.second);
    int64 ticks = -1;
    ASSERT_TRUE(TryMakeDateTimeTicks(&ticks, c.year, c.month, c.day, c.hour, c.minute, c.second,
                                     0));
    const int64 seconds = OracleSeconds(c);
    EXPECT_EQ(DateTimeTicksToUnixSeconds(&ticks), seconds);
    int64 back = -1;
    ASSERT_TRUE(UnixSecondsToDateTimeTicks(seconds, &back));
    EXPECT_EQ(back, ticks);

    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm oracle{};
    ASSERT_NE(gmtime_r(&t, &oracle), nullptr);
    DateTimeFields fields{};
    // The added 123 ms must show up in the millisecond field alone; the oracle works in whole
    // seconds and knows nothing of it.
    ASSERT_TRUE(DateTimeFieldsFromTicks(ticks + 123 * kTicksPerMillisecond, &fields));
    EXPECT_EQ(fields.year, oracle.tm_year + 1900);
    EXPECT_EQ(fields.month, oracle.tm_mon + 1);
    EXPECT_EQ(fields.day, oracle.tm_mday);
    EXPECT_EQ(fields.hour, oracle.tm_hour);
    EXPECT_EQ(fields.minute, oracle.tm_min);
    EXPECT_EQ(fields.second, oracle.tm_sec);
    EXPECT_EQ(fields.millisecond, 123);
    EXPECT_EQ(fields.dayOfWeek, oracle.tm_wday);
  }
}

// Every day of four centuries, against the C library: no day of any month is off by one.
TEST(DateTimeTest, EveryDayOfFourCenturiesMatchesTheCLibrary) {
  // -1 marks that there is no day before the first one; tick counts from 1800 on are positive.
  int64 previous = -1;
  for (int32 year = 1800; year < 2200; ++year) {
    for (int32 month = 1; month <= 12; ++month) {
      for (int32 day = 1; day <= DaysInMonth(year, month); ++day) {
        int64 ticks = 0;
        ASSERT_TRUE(TryMakeDateTimeTicks(&ticks, year, month, day, 0, 0, 0, 0));
        // Consecutive dates must be exactly one day apart, also across month and year ends, which
        // catches a gap or a repeat.
        if (previous >= 0) {
          ASSERT_EQ(ticks - previous, kTicksPerDay) << year << "-" << month;
        }
        previous = ticks;
        ASSERT_EQ(DateTimeTicksToUnixSeconds(&ticks), OracleSeconds({year, month, day, 0, 0, 0}))
            << year << "-" << month << "-" << day;
        DateTimeFields fields{};
        ASSERT_TRUE(DateTimeFieldsFromTicks(ticks, &fields));
        // Packs the date into one number, so 1800-01-01 compares as 18000101 and a single
        // assertion covers three fields.
        ASSERT_EQ(fields.year * 10000 + fields.month * 100 + fields.day,
                  year * 10000 + month * 100 + day);
      }
    }
  }
}

TEST(DateTimeTest, TheFirstTickAndTheEpoch) {
  int64 ticks = -1;
  EXPECT_EQ(*MakeDateTimeTicks(&ticks, 1, 1, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(*MakeDateTimeTicks(&ticks, 1970, 1, 1, 0, 0, 0, 0), kUnixEpochTicks);
  EXPECT_EQ(DateTimeTicksToUnixSeconds(&ticks), 0);
  // Half a second before the epoch rounds toward it.
  MakeDateTimeTicks(&ticks, 1969, 12, 31, 23, 59, 59, 500);
  EXPECT_EQ(DateTimeTicksToUnixSeconds(&ticks), 0);
  MakeDateTimeTicks(&ticks, 1970, 1, 1, 0, 0, 1, 0);
  EXPECT_EQ(DateTimeTicksToUnixSeconds(&ticks), 1);
}

// Expected values are truncated toward the Unix epoch. For tick 1 the quotient 0 minus the epoch
// is negative with a remainder of 1, so the answer is one second nearer; for -kTicksPerSecond - 1
// the quotient is already -1 and no step is added. At INT64_MIN, subtracting the epoch in ticks
// would overflow, so the division has to come first.
TEST(DateTimeTest, UnixSecondsOfEveryTickCountWithoutOverflow) {
  constexpr int64 kEpochSeconds = kUnixEpochTicks / kTicksPerSecond;
  struct Case {
    int64 ticks;
    int64 seconds;
  };
  const Case cases[] = {
      {INT64_MIN, INT64_MIN / kTicksPerSecond - kEpochSeconds},
      {INT64_MIN + 1, INT64_MIN / kTicksPerSecond - kEpochSeconds},
      {-1, -kEpochSeconds},
      {-kTicksPerSecond - 1, -kEpochSeconds - 1},
      {0, -kEpochSeconds},
      {1, -kEpochSeconds + 1},
      {kUnixEpochTicks - kTicksPerSecond - 1, -1},
      {kUnixEpochTicks - 1, 0},
      {kUnixEpochTicks + 1, 0},
      {kUnixEpochTicks + kTicksPerSecond + 1, 1},
      {INT64_MAX, INT64_MAX / kTicksPerSecond - kEpochSeconds},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeTicksToUnixSeconds(&c.ticks), c.seconds) << c.ticks;
  }
}

TEST(DateTimeTest, FieldsOutOfTheirRangesAreRefused) {
  struct Bad {
    int32 year, month, day, hour, minute, second, millisecond;
  };
  // Each row breaks a single field, so a range test that went missing shows up by itself; 2023 and
  // 1900 are both common years, the latter because 400 does not divide it.
  constexpr Bad kBad[] = {
      {2023, 2, 29, 0, 0, 0, 0},  {1900, 2, 29, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0},
      {2024, 13, 1, 0, 0, 0, 0},  {2024, 0, 1, 0, 0, 0, 0},  {2024, 1, 0, 0, 0, 0, 0},
      {2024, 1, 32, 0, 0, 0, 0},  {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0},  {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 60, 0},
      {2024, 1, 1, 0, 0, 0, 1000}, {2024, 1, 1, -1, 0, 0, 0}, {2024, 1, 1, 0, 0, 0, -1},
      {-4, 1, 1, 0, 0, 0, 0},
  };
  for (const Bad& b : kBad) {
    // An arbitrary starting value that a refused call must leave in place.
    int64 ticks = 77;
    EXPECT_FALSE(TryMakeDateTimeTicks(&ticks, b.year, b.month, b.day, b.hour, b.minute, b.second,
                                      b.millisecond))
        << b.year << "-" << b.month << "-" << b.day << " " << b.hour << ":" << b.minute << ":"
        << b.second << "." << b.millisecond;
    EXPECT_EQ(ticks, 77);
  }
  DateTimeFields fields{};
  EXPECT_FALSE(DateTimeFieldsFromTicks(-1, &fields));
  // The range is half open: the end itself is refused, one tick less is still year 9999.
  EXPECT_FALSE(DateTimeFieldsFromTicks(kDateTimeTicksEnd, &fields));
  EXPECT_TRUE(DateTimeFieldsFromTicks(kDateTimeTicksEnd - 1, &fields));
  EXPECT_EQ(fields.year, 9999);
  int64 ticks = 0;
  // One second before year 1; the extremes after it would overflow the multiplication by ticks per
  // second if they were not refused first.
  EXPECT_FALSE(UnixSecondsToDateTimeTicks(-kUnixEpochTicks / kTicksPerSecond - 1, &ticks));
  EXPECT_FALSE(UnixSecondsToDateTimeTicks(INT64_MAX, &ticks));
  EXPECT_FALSE(UnixSecondsToDateTimeTicks(INT64_MIN, &ticks));
}

TEST(DateTimeDeathTest, TheCheckedMakerEndsTheProcessOnAnInvalidDay) {
  // April has 30 days, so the maker logs a fatal error; only the start of its message is matched.
  int64 ticks = 0;
  EXPECT_DEATH(MakeDateTimeTicks(&ticks, 2023, 4, 31, 0, 0, 0, 0), "Invalid date-time");
}

}  // namespace
}  // namespace keel
