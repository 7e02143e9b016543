// The date and time texts of given calendar fields, behind LocalDateText and LocalTimeText.
#pragma once

#include "keel/base/local_time.h"

namespace keel {

// "MM/DD/YY" (month, day, year modulo 100) and "HH:MM:SS"; WideFormatToBuffer's result.
int32 FormatDateText(const LocalTimeFields& fields, char16* out, int32 size);
int32 FormatTimeText(const LocalTimeFields& fields, char16* out, int32 size);

}  // namespace keel
