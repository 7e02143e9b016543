#include "keel/base/local_time.h"

#include <time.h>

#include "keel/base/buffer_format.h"
#include "keel/base/internal/local_time_text.h"

namespace keel {
namespace {

// The wall clock and the local time zone's view of it.
void ReadClock(timespec* now, tm* local) {
  clock_gettime(CLOCK_REALTIME, now);
  const time_t seconds = now->tv_sec;
  if (localtime_r(&seconds, local) == nullptr) gmtime_r(&seconds, local);
}

constexpr const char16* kDateFormat = u"%02d/%02d/%02d";
constexpr const char16* kTimeFormat = u"%02d:%02d:%02d";
// "MM/DD/YY HH:MM:SS" and its terminator, with room to spare; each thread keeps one such text
// in its thread-local storage, so it stays small.
constexpr int32 kDateTimeUnits = 32;

}  // namespace

int32 FormatDateText(const LocalTimeFields& fields, char16* out, int32 size) {
  return WideFormatToBuffer(out, size, kDateFormat, fields.month, fields.day, fields.year % 100);
}

int32 FormatTimeText(const LocalTimeFields& fields, char16* out, int32 size) {
  return WideFormatToBuffer(out, size, kTimeFormat, fields.hour, fields.minute, fields.second);
}

char16* LocalDateText(char16* out, int32 size) {
  LocalTimeFields fields;
  GetLocalTime(&fields);
  FormatDateText(fields, out, size);
  return out;
}

char16* LocalTimeText(char16* out, int32 size) {
  LocalTimeFields fields;
  GetLocalTime(&fields);
  FormatTimeText(fields, out, size);
  return out;
}

const char16* LocalDateTimeText() {
  // One buffer per thread: concurrent callers never write into each other's text.
  thread_local char16 text[kDateTimeUnits];
  LocalTimeFields fields;
  GetLocalTime(&fields);  // one reading for both halves, so they agree around midnight
  text[0] = 0;
  const int32 dateLength = FormatDateText(fields, text, kDateTimeUnits);
  if (dateLength < 0) return text;
  text[dateLength] = u' ';
  text[dateLength + 1] = 0;
  FormatTimeText(fields, text + dateLength + 1, kDateTimeUnits - dateLength - 1);
  return text;
}

void GetLocalTime(LocalTimeFields* out) {
  timespec now;
  tm local;
  ReadClock(&now, &local);
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->dayOfWeek = local.tm_wday;
  out->day = local.tm_mday;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
  out->millisecond = static_cast<int32>(now.tv_nsec / 1000000);
}

int64 LocalDateTimeTicks() {
  timespec now;
  tm local;
  ReadClock(&now, &local);
  const int64 localSeconds = static_cast<int64>(now.tv_sec) + local.tm_gmtoff;
  return kUnixEpochTicks + localSeconds * kTicksPerSecond + now.tv_nsec / 100;
}

int64 UtcDateTimeTicks() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return kUnixEpochTicks + static_cast<int64>(now.tv_sec) * kTicksPerSecond + now.tv_nsec / 100;
}

int64 LocalTimeOffsetTicks() {
  timespec now;
  tm local;
  ReadClock(&now, &local);
  return static_cast<int64>(local.tm_gmtoff) * kTicksPerSecond;
}

}  // namespace keel
