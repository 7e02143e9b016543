/*
 * Gives local time as calendar fields or as a tick count, both from one reading of the wall clock
 * per call.
 */
#include "keel/platform/local_time.h"

#include <time.h>

namespace keel {
namespace {

// The wall clock and the local time zone's view of it.
void ReadClock(timespec* now, tm* local) {
  clock_gettime(CLOCK_REALTIME, now);
  const time_t seconds = now->tv_sec;
  // localtime_r fails when the year does not fit its field; the fields are then filled in UTC.
  if (localtime_r(&seconds, local) == nullptr) gmtime_r(&seconds, local);
}

}  // namespace

void GetLocalTime(LocalTimeFields* out) {
  timespec now;
  tm local;
  ReadClock(&now, &local);
  // tm counts years from 1900 and months from 0.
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
  // tm_gmtoff is the seconds east of UTC, so one hour east adds 3600.
  const int64 localSeconds = static_cast<int64>(now.tv_sec) + local.tm_gmtoff;
  return kUnixEpochTicks + localSeconds * kTicksPerSecond + now.tv_nsec / 100;
}

}  // namespace keel
