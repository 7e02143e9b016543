// The local date and time from the system clock, as calendar fields and as date-time ticks
// (100-nanosecond units since 0001-01-01 00:00:00).
#pragma once

#include "keel/base/types.h"

namespace keel {

struct LocalTimeFields {
  int32 year;
  int32 month;      // 1-12
  int32 dayOfWeek;  // 0 = Sunday
  int32 day;        // 1-31
  int32 hour;
  int32 minute;
  int32 second;
  int32 millisecond;
};

void GetLocalTime(LocalTimeFields* out);
// The current local date-time in ticks.
int64 LocalDateTimeTicks();
// The current UTC date-time in ticks.
int64 UtcDateTimeTicks();
// The current difference between local time and UTC, in ticks (positive east of Greenwich).
int64 LocalTimeOffsetTicks();

// "MM/DD/YY" and "HH:MM:SS" of the current local time, formatted into out (size units, as
// WideFormatToBuffer: out holds nothing useful when it is too small). Return out.
char16* LocalDateText(char16* out, int32 size);
char16* LocalTimeText(char16* out, int32 size);
// "MM/DD/YY HH:MM:SS" in a buffer of the calling thread, valid until its next call there.
const char16* LocalDateTimeText();

// Ticks at 1970-01-01 00:00:00, and per second.
constexpr int64 kUnixEpochTicks = 621355968000000000;
constexpr int64 kTicksPerSecond = 10000000;

}  // namespace keel
