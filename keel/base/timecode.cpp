/*
 * Converts between frame numbers and timecodes, and keeps the process's frame time in file-level
 * variables. Both conversions count in whole frames per second, and drop-frame numbering adds or
 * subtracts the skipped numbers around that arithmetic. The stored time counts only while its flag
 * is set; the drop-frame choice is separate and survives clearing the time.
 */
#include "keel/base/timecode.h"

#include <cmath>
#include <cstdlib>

namespace keel {
namespace {

QualifiedFrameTime g_frameTime{};
bool g_frameTimeSet = false;
bool g_dropFrameTimecodes = false;

constexpr double kNtscRates[2] = {30000.0 / 1001.0, 60000.0 / 1001.0};
// Wide enough to accept 2997/100 as 30000/1001, yet 30/1, about 0.03 away, does not match.
constexpr double kRateTolerance = 1e-3;
constexpr FrameRate kDefaultRate{60000, 1};

// The float frames per second rounded up: 29.97 gives 30, 24 gives 24.
int32 WholeFramesPerSecond(const FrameRate& rate, double* fps) {
  *fps = rate.AsDouble();
  // A zero denominator makes the rate 0, so this returns 0 and both conversions take their early
  // exit.
  return static_cast<int32>(std::ceil(static_cast<float>(*fps)));
}

}  // namespace

Timecode* TimecodeFromFrame(Timecode* out, const FrameTime* time, const FrameRate* rate,
                            bool dropFrame) {
  double fps = 0;
  const int64 whole = WholeFramesPerSecond(*rate, &fps);
  if (whole <= 0) {
    *out = Timecode{0, 0, 0, 0, false};
    return out;
  }
  const int64 framesPerMinute = whole * 60;
  const int64 framesPerHour = framesPerMinute * 60;
  const int64 frame = time->frame;
  int64 n = frame;
  if (dropFrame) {
    const int64 drop = whole <= 30 ? 2 : 4;
    // Real frames in ten minutes: 17982 at 29.97, against 18000 numbers, the difference being 9
    // skips of 2.
    const int64 per10 = static_cast<int64>(std::floor(fps * 600 + 0.5));
    const int64 perMinute =
        static_cast<int64>(std::floor(static_cast<float>(fps) * 60.0f + 0.5f));
    const int64 a = std::llabs(frame);
    n = a;
    if (per10 > 0) {
      n += 9 * drop * (a / per10);
      const int64 r = a % per10;
      // The first minute of each ten skips nothing and so is drop frames longer than the others,
      // hence the subtraction. At 29.97, frame 1799 adds 0 and reads 00:00:59 frame 29; frame 1800
      // adds 2 and reads 00:01:00 frame 2.
      if (r >= drop && perMinute > 0) n += drop * ((r - drop) / perMinute);
    }
    if (frame < 0) n = -n;
  }
  // Division truncates toward zero, so a negative count gives fields that are negative or zero.
  // Hours do not wrap at 24.
  out->hours = static_cast<int32>(n / framesPerHour);
  out->minutes = static_cast<int32>((n / framesPerMinute) % 60);
  out->seconds = static_cast<int32>((n / whole) % 60);
  out->frames = static_cast<int32>(n % whole);
  out->dropFrame = dropFrame;
  return out;
}

int32 FrameFromTimecode(const Timecode& timecode, FrameRate rate) {
  double fps = 0;
  const int64 whole = WholeFramesPerSecond(rate, &fps);
  if (whole <= 0) return 0;
  const int64 framesPerMinute = whole * 60;
  const int64 framesPerHour = framesPerMinute * 60;
  const int64 s = timecode.seconds + timecode.frames / whole;
  const int64 f = timecode.frames % whole;
  const int64 m = timecode.minutes + s / 60;
  const int64 seconds = s % 60;
  const int64 hours = timecode.hours + m / 60;
  const int64 minutes = m % 60;
  int64 hoursFrames = hours * framesPerHour;
  if (timecode.dropFrame) {
    const int64 dropPerMinute = whole <= 30 ? 2 : 4;
    const int64 totalMinutes = hours * 60 + minutes;
    // One skip for each minute except every tenth: 10 minutes give 10 - 1 = 9 skips, or 18 numbers
    // at 29.97. The carried fields are used, so seconds or frames that spill into a new minute
    // count too.
    hoursFrames -= dropPerMinute * (totalMinutes - totalMinutes / 10);
  }
  return static_cast<int32>(hoursFrames + minutes * framesPerMinute + seconds * whole + f);
}

ProcessFrameTime::Optional ProcessFrameTime::Get() {
  // Zero-initialised, so the value is all zero when isSet is false, even if an earlier time is
  // still stored.
  Optional result{};
  if (g_frameTimeSet) {
    result.value = g_frameTime;
    result.isSet = true;
  }
  return result;
}

void ProcessFrameTime::Set(const QualifiedFrameTime& value) {
  if (&value == &g_frameTime) return;
  g_frameTime = value;
  g_frameTimeSet = true;
}

void ProcessFrameTime::Clear() { g_frameTimeSet = false; }

void ProcessFrameTime::SetFromTimecode(const Timecode& timecode, FrameRate rate) {
  g_frameTime = QualifiedFrameTime{{FrameFromTimecode(timecode, rate), 0.0f}, rate};
  g_frameTimeSet = true;
}

Timecode* ProcessFrameTime::GetTimecode(Timecode* out) {
  if (!g_frameTimeSet) {
    *out = Timecode{0, 0, 0, 0, false};
    return out;
  }
  const double rate = g_frameTime.rate.AsDouble();
  bool drop = false;
  // Other fractional rates, such as 24000/1001, match neither entry and are numbered without
  // drops.
  for (const double ntsc : kNtscRates) drop = drop || std::fabs(rate - ntsc) < kRateTolerance;
  return TimecodeFromFrame(out, &g_frameTime.time, &g_frameTime.rate,
                           drop && g_dropFrameTimecodes);
}

FrameRate* ProcessFrameTime::GetFrameRate(FrameRate* out) {
  *out = g_frameTimeSet ? g_frameTime.rate : kDefaultRate;
  return out;
}

void ProcessFrameTime::SetDropFrameTimecodes(bool dropFrame) { g_dropFrameTimecodes = dropFrame; }
bool ProcessFrameTime::DropFrameTimecodes() { return g_dropFrameTimecodes; }

}  // namespace keel
