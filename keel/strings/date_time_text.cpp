#include "keel/strings/date_time_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "keel/base/text_functions.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

constexpr const char16* kMonthShortNames[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr const char16* kWeekdayShortNames[7] = {u"Mon", u"Tue", u"Wed", u"Thu",
                                                 u"Fri", u"Sat", u"Sun"};
constexpr const char16* kWeekdayNames[7] = {u"Monday", u"Tuesday",  u"Wednesday", u"Thursday",
                                            u"Friday", u"Saturday", u"Sunday"};

// The 1-based position of the first name equal to text, unit by unit; -1 when none is.
int32 PositionIn(const WideString& text, const char16* const* names, int32 count) {
  for (int32 i = 0; i < count; ++i) {
    if (TextCompare(text.Chars(), names[i]) == 0) return i + 1;
  }
  return -1;
}

constexpr double kMillisecondsBelow = 1.0;
constexpr double kHundredthsBelow = 10.0;
constexpr double kTenthsBelow = 60.0;
constexpr double kMinutesBelow = 3600.0;

// Truncation toward zero through single precision.
int32 Truncated(double value) { return static_cast<int32>(static_cast<float>(value)); }

// The same for fields of any size, as a whole double: through single precision where a float
// reaches, else as the double itself; never a negative zero.
double TruncatedWhole(double value) {
  const double narrowed = std::fabs(value) <= FLT_MAX ? static_cast<double>(static_cast<float>(value)) : value;
  return std::trunc(narrowed) + 0.0;
}

// Hours, minutes and seconds. Where single precision cannot hold the hours, the split is made
// again in doubles so that minutes and seconds stay within 0 to 59.
void SplitHours(double seconds, double* h, double* m, double* s) {
  *h = TruncatedWhole(seconds / 3600.0);
  *m = TruncatedWhole((seconds - 3600.0 * *h) / 60.0);
  *s = TruncatedWhole(seconds - 3600.0 * *h - 60.0 * *m);
  if (*m >= 0.0 && *m < 60.0 && *s >= 0.0 && *s < 60.0) return;
  *h = std::floor(seconds / 3600.0);
  const double rest = std::clamp(seconds - 3600.0 * *h, 0.0, 3599.0);
  *m = std::trunc(rest / 60.0);
  *s = std::trunc(rest - 60.0 * *m);
}

}  // namespace

int32 MonthFromShortName(const WideString& name) {
  return name.Len() == 3 ? PositionIn(name, kMonthShortNames, 12) : -1;
}

int32 WeekdayFromShortName(const WideString& name) {
  return name.Len() == 3 ? PositionIn(name, kWeekdayShortNames, 7) : -1;
}

int32 WeekdayFromName(const WideString& name) {
  return name.Len() >= 6 && name.Len() <= 9 ? PositionIn(name, kWeekdayNames, 7) : -1;
}

WideString* DurationText(WideString* out, double seconds) {
  // Not a number and the infinities have no digits: they are spelled as the C runtime does.
  if (!std::isfinite(seconds)) {
    *out = StringFormat(u"%f s", seconds);
    return out;
  }
  if (seconds < kMillisecondsBelow) {
    // Negative durations of any size come here: the milliseconds are a whole double, and
    // where they pass the largest double the whole seconds are written instead.
    const double ms = seconds * 1000.0;
    *out = std::isfinite(ms) ? StringFormat(u"%.0f ms", TruncatedWhole(ms))
                             : StringFormat(u"%.0f s", TruncatedWhole(seconds));
    return out;
  }
  const int32 ms = Truncated(seconds * 1000.0);
  const int32 s = Truncated(seconds);
  if (seconds < kHundredthsBelow) {
    *out = StringFormat(u"%d.%02d s", s, (ms - s * 1000) / 10);
  } else if (seconds < kTenthsBelow) {
    *out = StringFormat(u"%d.%d s", s, (ms - s * 1000) / 100);
  } else if (seconds < kMinutesBelow) {
    const int32 m = Truncated(seconds / 60.0);
    *out = StringFormat(u"%d min %d s", m, s - m * 60);
  } else {
    double h = 0.0;
    double m = 0.0;
    double rest = 0.0;
    SplitHours(seconds, &h, &m, &rest);
    *out = StringFormat(u"%.0f h %.0f min %.0f s", h, m, rest);
  }
  return out;
}

}  // namespace keel
