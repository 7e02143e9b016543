/*
 * Turns a console command into periodic usage logging. The handler passes its arguments to
 * SetSamplingInterval, which schedules two callbacks on one timed-callback queue. Sample appends a
 * reading to a shared array; Report averages that array, logs the result and empties it. Both run
 * until their handles are removed, by the next command or by the destructor.
 */
#include "keel/diagnostics/console/sampling_command.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/text_to_number.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/platform/process_usage.h"

namespace keel {
namespace {

// The figures are logged as they are sampled.
constexpr float kReportFactor = 1.0f;

void HandleCommand(const ConsoleArguments& arguments) {
  SetSamplingInterval(&SamplingCommand::Get(), arguments);
}

ConsoleCommandHandle g_samplingCommand(
    kSamplingCommandName,
    u"crashinfo.SamplingInterval [seconds]: samples the process's processor and memory use on "
    u"every frame and logs their averages every 10 to 300 seconds (30 without a number); 0 "
    u"stops.",
    ConsoleArgsHandler::BindFunction(&HandleCommand));

}  // namespace

SamplingCommand& SamplingCommand::Get() {
  // Allocated once and not deleted, so the raw pointers bound into its callbacks hold until the
  // process ends.
  static SamplingCommand* command = new SamplingCommand(CoreTimedCallbackQueue::Get());
  return *command;
}

SamplingCommand::SamplingCommand(TimedCallbackQueue& queue)
    : queue(queue),
      sampler(TimedCallback::BindRawMethod(this, &SamplingCommand::Sample)),
      reporter(TimedCallback::BindRawMethod(this, &SamplingCommand::Report)) {}

SamplingCommand::~SamplingCommand() {
  // The callbacks hold a raw this, so they must leave the queue before the object goes; the queue
  // must outlive it.
  queue.RemoveByHandle(samplerHandle);
  queue.RemoveByHandle(reporterHandle);
}

bool SamplingCommand::Sample(float) {
  const ProcessUsageSample usage = QueryProcessUsage();
  samples.Add(UsageSamplePair{usage.cpuPercent, usage.residentMiB});
  return true;
}

bool SamplingCommand::Report(float) {
  ++reportCount;
  if (CrashInfoLog.Passes(kLogLevelLog)) {
    double cpu = 0.0;
    double resident = 0.0;
    for (const UsageSamplePair& sample : samples) {
      cpu += sample.cpuPercent;
      resident += sample.residentMiB;
    }
    const int32 count = samples.Count();
    // Without samples both sums are 0, and dividing by 1 gives 0.0 instead of 0/0.
    const double divisor = count > 0 ? count : 1;
    KEEL_LOG(CrashInfoLog, kLogLevelLog,
             u"Usage over %d samples: processor %.1f%%, resident %.1f MiB.", count,
             cpu / divisor * kReportFactor, resident / divisor * kReportFactor);
  }
  // Emptied even when the channel's level drops the line, so samples don't pile up unreported.
  samples.SetCount(0, false);
  return true;
}

void SetSamplingInterval(SamplingCommand* command, const ConsoleArguments& arguments) {
  int32 seconds = kDefaultSamplingSeconds;
  if (arguments.Count() > 0) {
    // A word that holds no number reads as 0.
    seconds = TextToInt32(arguments[0].Chars());
  }
  command->queue.RemoveByHandle(command->samplerHandle);
  command->queue.RemoveByHandle(command->reporterHandle);
  command->samplerHandle = 0;
  command->reporterHandle = 0;
  command->interval = 0;
  // Tested before the clamp, which would raise 0 to 10 and leave no way to stop; -3 does pass on
  // and becomes 10.
  if (seconds == 0) {
    KEEL_LOG(CrashInfoLog, kLogLevelLog, u"Usage sampling stopped.");
    return;
  }
  if (seconds < kMinimumSamplingSeconds) seconds = kMinimumSamplingSeconds;
  if (seconds > kMaximumSamplingSeconds) seconds = kMaximumSamplingSeconds;
  KEEL_LOG(CrashInfoLog, kLogLevelLog, u"Usage sampling every %d seconds.", seconds);
  // A delay of 0 makes the sampler due on every tick.
  command->samplerHandle = command->queue.AddCallback(command->sampler, 0.0f);
  command->reporterHandle = command->queue.AddCallback(command->reporter, static_cast<float>(seconds));
  command->interval = seconds;
}

}  // namespace keel
