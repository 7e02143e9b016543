// Date-time ticks: signed 100-nanosecond counts since 0001-01-01 00:00:00 of the proleptic
// Gregorian calendar, made from calendar fields (with their ranges checked), broken back into
// them, and converted to and from Unix seconds.
#pragma once

#include "keel/base/local_time.h"
#include "keel/base/types.h"

namespace keel {

constexpr int64 kTicksPerMillisecond = 10000;
constexpr int64 kTicksPerDay = 864000000000;
// The last tick of 9999-12-31 23:59:59.999 is below this.
constexpr int64 kDateTimeTicksEnd = 3652059 * kTicksPerDay;

struct DateTimeFields {
  int32 year;         // 1-9999
  int32 month;        // 1-12
  int32 day;          // 1-31
  int32 hour;         // 0-23
  int32 minute;       // 0-59
  int32 second;       // 0-59
  int32 millisecond;  // 0-999
  int32 dayOfWeek;    // 0 = Sunday; filled by DateTimeFieldsFromTicks, ignored by the makers
};

// Divisible by 4 and not by 100, or divisible by 400.
bool IsLeapYear(int32 year);
// 28 to 31; 0 for a month outside 1-12.
int32 DaysInMonth(int32 year, int32 month);
// Year 1-9999, month 1-12, day 1 to the month's length in that year, hour 0-23, minute 0-59,
// second 0-59, millisecond 0-999.
bool IsValidDateTime(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second,
                     int32 millisecond);

// The ticks of the fields, or false (out untouched) when they are not a valid date-time: for
// fields that come from outside the program.
bool TryMakeDateTimeTicks(int64* out, int32 year, int32 month, int32 day, int32 hour,
                          int32 minute, int32 second, int32 millisecond);
// The same for fields the program vouches for: invalid ones are a fatal error naming the seven
// values, never a tick of some other day.
int64* MakeDateTimeTicks(int64* out, int32 year, int32 month, int32 day, int32 hour,
                         int32 minute, int32 second, int32 millisecond);
// The fields of a tick count in [0, kDateTimeTicksEnd); false for any other (out untouched).
bool DateTimeFieldsFromTicks(int64 ticks, DateTimeFields* out);

// Seconds since 1970-01-01 00:00:00, the division truncating toward zero (a tick before the
// epoch that is not on a whole second rounds toward the epoch).
int64 DateTimeTicksToUnixSeconds(const int64* ticks);
// The ticks of Unix seconds, or false (out untouched) when the time falls outside years
// 1-9999.
bool UnixSecondsToDateTimeTicks(int64 seconds, int64* out);
// The same for any tick count, years outside 1-9999 too; false (out untouched) only when the
// ticks pass the int64 range.
bool UnixSecondsToTickCount(int64 seconds, int64* out);

}  // namespace keel
