// Date-time words and short durations as text: the English month and weekday names read back
// into their numbers, and a duration written with the unit that suits its length.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// 1 (January) to 12 for an exact three-letter month name ("Jan" ... "Dec", letter case as
// written), else -1.
int32 MonthFromShortName(const WideString& name);
// 1 (Monday) to 7 (Sunday) for an exact three-letter weekday name ("Mon" ... "Sun"), else -1.
int32 WeekdayFromShortName(const WideString& name);
// The same for the full names ("Monday" ... "Sunday").
int32 WeekdayFromName(const WideString& name);

// "250 ms" below a second, "2.35 s" below 10 seconds, "12.3 s" below a minute, "2 min 5 s"
// below an hour, "3 h 2 min 5 s" from then on. Digits are truncated, never rounded up. Any
// size is written with all its digits (negative durations in milliseconds); not-a-number and
// the infinities as "nan s", "inf s" and "-inf s".
WideString* DurationText(WideString* out, double seconds);

}  // namespace keel
