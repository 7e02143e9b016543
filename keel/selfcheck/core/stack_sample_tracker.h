// StackSampleTracker: counts how often distinct call stacks are recorded while tracking is on
// (through a CallStackHistogram) and prints them, most frequent first, to a log device, with
// the frames the counting spanned.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/selfcheck/core/call_stack_histogram.h"

namespace keel {

class LogDevice;

// The caller keeps other threads from recording while a report or a reset runs.
class StackSampleTracker {
 public:
  // Told of every printed record with its count and the device.
  using RecordCallback = void (*)(const CallStackHistogramRecord* record, int64 count, LogDevice* device);

  StackSampleTracker() { histogram_.enabled = 0; }
  StackSampleTracker(const StackSampleTracker&) = delete;
  StackSampleTracker& operator=(const StackSampleTracker&) = delete;

  // Nothing when tracking already is as asked; otherwise starting records the frame count as
  // the start, stopping as the stop. Unless quiet the change is logged at level 5.
  void SetEnabled(bool enable, bool quiet);
  void ToggleEnabled();
  bool IsEnabled() const { return enabled_; }

  // Records the caller's stack (after framesToSkip frames, depth frames at most) while enabled.
  void RecordStack(int32 framesToSkip, int32 depth = CallStackHistogramRecord::kMaxFrames);

  // Prints a header and one line per record whose count passes threshold, most frequent
  // first: the count and its share per frame (or, with a scale other than 1, the scaled
  // count), then every frame's text. A scale not above 0, and a report or a reset while a
  // report runs, are checked errors.
  void PrintReport(int32 threshold, LogDevice* device, float scale);
  // Forgets every record; the frames of the next report count from now.
  void Reset();

  const GrowableArray<CallStackHistogramRecord>& Records() const { return histogram_.Records(); }
  int64 StartCount() const { return startCount_; }
  int64 StopCount() const { return stopCount_; }

  RecordCallback recordCallback = nullptr;

 private:
  CallStackHistogram histogram_;
  bool reportRunning_ = false;
  bool enabled_ = false;
  int64 startCount_ = 0;
  int64 stopCount_ = 0;
};

}  // namespace keel
