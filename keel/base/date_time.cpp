/*
 * Converts between calendar fields, ticks and Unix seconds with integer arithmetic alone. Fields
 * pass IsValidDateTime before TryMakeDateTimeTicks turns them into a day count and scales that to
 * ticks; DateTimeFieldsFromTicks undoes this by splitting the days into 400-, 100-, 4- and 1-year
 * spans. The functions keep no state, and the ones that return false write their result only on
 * success.
 */
#include "keel/base/date_time.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"

namespace keel {
namespace {

// Entry m is the number of days in the first m months of a common year, so month lengths are
// differences of neighbours: December is 365 - 334 = 31.
constexpr int32 kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int64 kDaysPer400Years = 146097;
constexpr int64 kDaysPer100Years = 36524;
constexpr int64 kDaysPer4Years = 1461;

}  // namespace

bool IsLeapYear(int32 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32 DaysInMonth(int32 year, int32 month) {
  if (month < 1 || month > 12) return 0;
  const int32 days = kDaysBeforeMonth[month] - kDaysBeforeMonth[month - 1];
  return month == 2 && IsLeapYear(year) ? days + 1 : days;
}

bool IsValidDateTime(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second,
                     int32 millisecond) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
         minute <= 59 && second >= 0 && second <= 59 && millisecond >= 0 && millisecond <= 999;
}

bool TryMakeDateTimeTicks(int64* out, int32 year, int32 month, int32 day, int32 hour,
                          int32 minute, int32 second, int32 millisecond) {
  // Must come first: month indexes the table below.
  if (!IsValidDateTime(year, month, day, hour, minute, second, millisecond)) return false;
  const int64 leap = month > 2 && IsLeapYear(year) ? 1 : 0;
  const int64 y = year - 1;
  // Whole years before this one give 365 days each plus their leap days; for 1970-01-01, y is 1969
  // and the sum is 718685 + 492 - 19 + 4 = 719162 days.
  const int64 days = kDaysBeforeMonth[month - 1] + y * 365 + y / 4 - y / 100 + y / 400 + leap +
                     (day - 1);
  *out = ((((days * 24 + hour) * 60 + minute) * 60 + second) * 1000 + millisecond) *
         kTicksPerMillisecond;
  return true;
}

int64* MakeDateTimeTicks(int64* out, int32 year, int32 month, int32 day, int32 hour,
                         int32 minute, int32 second, int32 millisecond) {
  if (!TryMakeDateTimeTicks(out, year, month, day, hour, minute, second, millisecond)) {
    KEEL_LOG_FATAL(SystemLog,
                   u"Invalid date-time: year %d, month %d, day %d, hour %d, minute %d, "
                   u"second %d, millisecond %d.",
                   year, month, day, hour, minute, second, millisecond);
  }
  return out;
}

bool DateTimeFieldsFromTicks(int64 ticks, DateTimeFields* out) {
  if (ticks < 0 || ticks >= kDateTimeTicksEnd) return false;
  int64 days = ticks / kTicksPerDay;
  int64 rest = ticks % kTicksPerDay / kTicksPerMillisecond;
  DateTimeFields fields{};
  fields.dayOfWeek = static_cast<int32>((days + 1) % 7);  // 0001-01-01 was a Monday
  fields.millisecond = static_cast<int32>(rest % 1000);
  rest /= 1000;
  fields.second = static_cast<int32>(rest % 60);
  rest /= 60;
  fields.minute = static_cast<int32>(rest % 60);
  fields.hour = static_cast<int32>(rest / 60);
  const int64 cycles400 = days / kDaysPer400Years;
  days %= kDaysPer400Years;
  int64 centuries = days / kDaysPer100Years;
  // Day 146096 of a cycle divides to 4 centuries; held at 3, it leaves 36524 days, which the steps
  // below turn into December 31 of the cycle's year 400.
  if (centuries == 4) centuries = 3;  // the last day of a 400-year cycle
  days -= centuries * kDaysPer100Years;
  const int64 cycles4 = days / kDaysPer4Years;
  days %= kDaysPer4Years;
  int64 years = days / 365;
  if (years == 4) years = 3;  // the last day of a 4-year cycle
  days -= years * 365;
  fields.year = static_cast<int32>(cycles400 * 400 + centuries * 100 + cycles4 * 4 + years + 1);
  const int32 leap = IsLeapYear(fields.year) ? 1 : 0;
  // Day 59 (from 0) stays in month 2 in a leap year, as 59 < 60, giving February 29; in a common
  // year it reaches month 3 and gives March 1.
  int32 month = 1;
  while (month < 12 && days >= kDaysBeforeMonth[month] + (month >= 2 ? leap : 0)) ++month;
  fields.month = month;
  fields.day = static_cast<int32>(days - kDaysBeforeMonth[month - 1] - (month > 2 ? leap : 0) + 1);
  *out = fields;
  return true;
}

int64 DateTimeTicksToUnixSeconds(const int64* ticks) {
  // Divided before the epoch is taken away, so that no tick count overflows: the epoch is a
  // whole number of seconds, and a remainder of the other sign moves the quotient toward 0.
  int64 seconds = *ticks / kTicksPerSecond - kUnixEpochTicks / kTicksPerSecond;
  const int64 rest = *ticks % kTicksPerSecond;
  if (seconds > 0 && rest < 0) --seconds;
  // One tick before the epoch the difference is -1 with a positive remainder, and this step brings
  // it to 0.
  if (seconds < 0 && rest > 0) ++seconds;
  return seconds;
}

bool UnixSecondsToTickCount(int64 seconds, int64* out) {
  int64 ticks = 0;
  if (__builtin_mul_overflow(seconds, kTicksPerSecond, &ticks) ||
      __builtin_add_overflow(ticks, kUnixEpochTicks, &ticks)) {
    return false;
  }
  *out = ticks;
  return true;
}

bool UnixSecondsToDateTimeTicks(int64 seconds, int64* out) {
  constexpr int64 kFirst = -kUnixEpochTicks / kTicksPerSecond;
  constexpr int64 kEnd = (kDateTimeTicksEnd - kUnixEpochTicks) / kTicksPerSecond;
  // The range is tested in seconds first, so the multiplication below cannot overflow.
  if (seconds < kFirst || seconds >= kEnd) return false;
  *out = kUnixEpochTicks + seconds * kTicksPerSecond;
  return true;
}

}  // namespace keel
