// SamplingCommand: the console command "crashinfo.SamplingInterval [seconds]" that samples the
// process's processor and memory use on every tick of the timed-callback queue and logs their
// averages every N seconds on CrashInfoLog.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/timed_callback_queue.h"
#include "keel/callbacks/unique_handle.h"
#include "keel/containers/growable_array.h"
#include "keel/diagnostics/console/console_command.h"

namespace keel {

inline constexpr const char16* kSamplingCommandName = u"crashinfo.SamplingInterval";
inline constexpr int32 kDefaultSamplingSeconds = 30;
inline constexpr int32 kMinimumSamplingSeconds = 10;
inline constexpr int32 kMaximumSamplingSeconds = 300;

struct UsageSamplePair {
  float cpuPercent;
  float residentMiB;
};

// Stopped (both handles 0) or running (both callbacks scheduled on its queue).
class SamplingCommand {
 public:
  // The process's command, on the core queue, registered at load.
  static SamplingCommand& Get();
  explicit SamplingCommand(TimedCallbackQueue& queue);
  ~SamplingCommand();
  SamplingCommand(const SamplingCommand&) = delete;
  SamplingCommand& operator=(const SamplingCommand&) = delete;

  // The sampler (every tick) and the reporter (every interval); both return true.
  bool Sample(float elapsedSeconds);
  bool Report(float elapsedSeconds);

  TimedCallbackQueue& queue;
  TimedCallback sampler;
  TimedCallback reporter;
  UniqueHandle samplerHandle = 0;
  UniqueHandle reporterHandle = 0;
  GrowableArray<UsageSamplePair> samples;
  // The interval now scheduled (0 while stopped) and the reports logged so far.
  int32 interval = 0;
  int32 reportCount = 0;
};

// The handler: no argument gives 30 seconds; an argument that is not a number, or 0, stops
// sampling; others are clamped to 10..300 seconds. Every call first removes both callbacks.
void SetSamplingInterval(SamplingCommand* command, const ConsoleArguments& arguments);

}  // namespace keel
