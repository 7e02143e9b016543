#include "keel/strings/date_time_text.h"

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
  const int32 ms = Truncated(seconds * 1000.0);
  const int32 s = Truncated(seconds);
  if (seconds < kMillisecondsBelow) {
    *out = StringFormat(u"%d ms", ms);
  } else if (seconds < kHundredthsBelow) {
    *out = StringFormat(u"%d.%02d s", s, (ms - s * 1000) / 10);
  } else if (seconds < kTenthsBelow) {
    *out = StringFormat(u"%d.%d s", s, (ms - s * 1000) / 100);
  } else if (seconds < kMinutesBelow) {
    const int32 m = Truncated(seconds / 60.0);
    *out = StringFormat(u"%d min %d s", m, s - m * 60);
  } else {
    const int32 h = Truncated(seconds / 3600.0);
    const int32 m = Truncated((seconds - 3600.0 * h) / 60.0);
    *out = StringFormat(u"%d h %d min %d s", h, m, Truncated(seconds - 3600.0 * h - 60.0 * m));
  }
  return out;
}

}  // namespace keel
