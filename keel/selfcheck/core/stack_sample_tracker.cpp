/*
 * Samples go from RecordStack into a histogram, and PrintReport turns a sorted copy of its records
 * into text lines for a log device. SetEnabled gates the recording and stamps the frame counter at
 * each change, which gives the report the span it divides by. Reset empties the histogram and
 * moves both stamps to the present. A flag held for the length of a report makes a nested report
 * or reset fail its check, including one made from the record callback.
 */
#include "keel/selfcheck/core/stack_sample_tracker.h"

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/stack_trace.h"
#include "keel/base/text_conversion.h"
#include "keel/containers/sorting.h"
#include "keel/diagnostics/log_device.h"
#include "keel/platform/frame_counter.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

constexpr const char16* kHeaderFormat = u"%d stacks, %lld samples in %lld frames, %.3f per frame";
constexpr const char16* kScaledHeaderFormat = u"%d stacks, %.1f scaled samples";
constexpr const char16* kNumberFormat = u" (%.3f)";
constexpr const char16* kFrameSeparator = u"    ";

// The decimal digits of value, from the right, with a leading minus for a negative one.
void AppendDigits(WideString& line, int64 value) {
  // The longest int64 text has 19 digits and a sign, so 24 units suffice.
  char16 digits[24];
  int32 at = 24;
  const bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the smallest int64 defined: its magnitude 2^63 has no
  // int64 form.
  uint64 magnitude = negative ? 0 - static_cast<uint64>(value) : static_cast<uint64>(value);
  do {
    digits[--at] = static_cast<char16>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[--at] = u'-';
  line.AppendUnits(digits + at, 24 - at);
}

}  // namespace

void StackSampleTracker::SetEnabled(bool enable, bool quiet) {
  if (enabled_ == enable) return;
  enabled_ = enable;
  histogram_.enabled = enable ? 1 : 0;
  if (enable) {
    startCount_ = FrameCount64.load(std::memory_order_relaxed);
  } else {
    stopCount_ = FrameCount64.load(std::memory_order_relaxed);
  }
  if (!quiet) {
    KEEL_LOG(SystemLog, kLogLevelLog, u"Stack sample tracking %s.", enable ? u"started" : u"stopped");
  }
}

void StackSampleTracker::ToggleEnabled() { SetEnabled(!enabled_, false); }

void StackSampleTracker::RecordStack(int32 framesToSkip, int32 depth) {
  if (!enabled_) return;
  // The extra skipped frame is this method's own, so a skip of 0 begins at the caller.
  histogram_.AddCurrentStack(framesToSkip + 1, nullptr, depth, 0);
}

void StackSampleTracker::PrintReport(int32 threshold, LogDevice* device, float scale) {
  KEEL_CHECK_MSG(scale > 0.0f, "a stack sample report needs a scale above 0");
  KEEL_CHECK_MSG(!reportRunning_, "a stack sample report while one runs");
  reportRunning_ = true;
  GrowableArray<CallStackHistogramRecord> sorted;
  const GrowableArray<CallStackHistogramRecord>& records = histogram_.Records();
  sorted.ReserveAtLeast(records.Count());
  // Sorting a copy leaves the histogram's own order untouched.
  for (const CallStackHistogramRecord& record : records) sorted.Add(record);
  IntroSort(sorted.Data(), sorted.Count(), [](const CallStackHistogramRecord& a, const CallStackHistogramRecord& b) {
    return a.count > b.count;
  });
  uint64 total = 0;
  for (const CallStackHistogramRecord& record : sorted) total += record.count;
  int64 elapsed = (enabled_ ? FrameCount64.load(std::memory_order_relaxed) : stopCount_) - startCount_;
  // A report in the same frame as the start would otherwise divide by zero.
  if (elapsed == 0) elapsed = 1;
  const bool scaled = scale != 1.0f;
  if (scaled) {
    // The threshold is given in scaled units and counts are raw, so it is divided by the scale: 10
    // at scale 0.5 becomes 20, at scale 2 it becomes 5. The floor of 1 means a scaled report
    // leaves out stacks seen once, even for threshold 0.
    const int32 scaledThreshold = static_cast<int32>(static_cast<float>(threshold) / scale);
    threshold = scaledThreshold > 1 ? scaledThreshold : 1;
    device->Printf(kScaledHeaderFormat, sorted.Count(), static_cast<double>(scale) * static_cast<double>(total));
  } else {
    device->Printf(kHeaderFormat, sorted.Count(), static_cast<long long>(total),
                   static_cast<long long>(elapsed),
                   static_cast<double>(total) / static_cast<double>(static_cast<uint64>(elapsed)));
  }
  for (const CallStackHistogramRecord& record : sorted) {
    const auto count = static_cast<int64>(record.count);
    // Counts descend, so the first one at or below the threshold ends the report.
    if (static_cast<int64>(threshold) >= count) break;
    WideString line;
    if (scaled) {
      const double value = static_cast<double>(scale) * static_cast<double>(count);
      AppendDigits(line, static_cast<int64>(value));
      line.AppendFormatted(kNumberFormat, value);
    } else {
      // All 64 bits of the count: a count past 2^31 stays itself.
      AppendDigits(line, count);
      line.AppendFormatted(kNumberFormat,
                           static_cast<double>(count) / static_cast<double>(static_cast<uint64>(elapsed)));
    }
    for (int32 frame = 0; frame < CallStackHistogramRecord::kMaxFrames && record.frames[frame] != 0; ++frame) {
      char text[512];
      text[0] = 0;
      ProgramCounterToText(frame, record.frames[frame], text, 511);
      text[511] = 0;
      char16 wide[512];
      int32 length = 0;
      while (text[length] != 0) ++length;
      while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
      NarrowToWideCopy(wide, 512, reinterpret_cast<const uint8*>(text), length, u'?');
      line.AppendUnits(kFrameSeparator, 4);
      line.AppendUnits(wide, length);
    }
    // The line goes through %s because a percent sign in a frame's text must not be read as a
    // format.
    device->Printf(u"%s", line.Chars());
    // The record belongs to the local sorted copy, so its pointer dies with this call; the count
    // passed is unscaled.
    if (recordCallback != nullptr) recordCallback(&record, count, device);
  }
  reportRunning_ = false;
}

void StackSampleTracker::Reset() {
  KEEL_CHECK_MSG(!reportRunning_, "a stack sample reset while a report runs");
  histogram_.Reset();
  startCount_ = FrameCount64.load(std::memory_order_relaxed);
  stopCount_ = startCount_;
}

}  // namespace keel
