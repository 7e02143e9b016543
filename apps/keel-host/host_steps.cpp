#include "apps/keel-host/host_steps.h"

#include <cstdio>
#include <cstring>

#include "apps/keel-host/host_console.h"
#include "apps/keel-host/host_switches.h"
#include "keel/base/log_formatted.h"
#include "keel/config/command_line_from_arguments.h"
#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/console_output.h"
#include "keel/selfcheck/self_test_registry.h"
#include "keel/startup/sequence/process_startup.h"
#include "keel/strings/string_format.h"
#include "keel/text/culture/localization_loading.h"
#include "keel/text/localization/localization_content.h"
#include "keel/text/localization/localization_service.h"

namespace keel_host {
namespace {

keel::LogChannel HostLog(u"Host", keel::kLogLevelLog, keel::kLogLevelVeryVerbose);

// The longest -exec value: the command line store's size.
constexpr keel::int32 kExecUnits = 16384;
constexpr const keel::char16* kExecSeparator = u";";

void PrintWide(const keel::WideString& text) {
  keel::ConsolePrintText(text.Chars());
  keel::ConsolePrint("\n");
}

// What the start-up sequence started, on the host's channel.
void LogThreads() {
  const keel::ProcessThreadsSummary threads = keel::GetProcessThreadsSummary();
  KEEL_LOG(HostLog, keel::kLogLevelLog,
           u"Threads: %d task threads (%d worker sets of %d), %d pool threads, hang monitor %s.",
           threads.taskThreads, threads.taskWorkerSets, threads.taskWorkersPerSet,
           threads.threadPoolThreads, threads.hangMonitorRunning ? u"on" : u"off");
}

}  // namespace

keel::WideString JoinArguments(int argc, char** argv) {
  keel::GrowableArray<keel::WideString> texts;
  for (int i = 0; i < argc; ++i) {
    texts.Add(Utf8ToWide(argv[i], std::strlen(argv[i])));
  }
  keel::GrowableArray<const keel::char16*> arguments;
  for (const keel::WideString& text : texts) arguments.Add(text.Chars());
  return keel::CommandLineFromArguments(nullptr, argc, arguments.Data(), nullptr);
}

bool WantsHelp(const keel::char16* commandLine) {
  return keel::CommandLineHasSwitch(commandLine, u"help") ||
         keel::CommandLineHasSwitch(commandLine, u"h") ||
         keel::CommandLineHasSwitch(commandLine, u"?");
}

bool HasExecLines() { return keel::CommandLineHasSwitch(keel::CommandLineGet(), u"exec"); }

int RunExecLines() {
  keel::WideString exec(kExecUnits, u' ');
  if (!keel::CommandLineSwitchValue(keel::CommandLineGet(), u"exec", exec.Data(), kExecUnits)) {
    return 0;
  }
  exec.TrimToNullTerminator();
  keel::GrowableArray<keel::WideString> lines;
  exec.SplitToArrayMulti(lines, kExecSeparator, true);
  LineBatch batch;
  for (const keel::WideString& line : lines) {
    const bool goOn = batch.Run(line);
    if (TakenStopSignal() != 0) return LeaveOnStopSignal();
    if (!goOn) break;
  }
  return batch.Finish(u"-exec");
}

int RunSelfTestSwitches() {
  const keel::char16* commandLine = keel::CommandLineGet();
  const bool list = keel::CommandLineHasSwitch(commandLine, u"ListSelfTests");
  const bool run = keel::CommandLineHasSwitch(commandLine, u"RunSelfTests");
  if (!list && !run) return -1;
  keel::SelfTestRegistry& registry = keel::SelfTestRegistry::Get();
  // Every filter bit: the host runs tests by name, not as the start-up run does.
  registry.requestedFlags = keel::kSelfTestFilterMask;
  keel::GrowableArray<keel::SelfTestInfo> infos;
  registry.GatherRunnableTests(infos);
  keel::WideString pattern;
  if (!keel::CommandLineSwitchValue(commandLine, u"RunSelfTests", &pattern) || pattern.IsEmpty()) {
    pattern = u"*";
  }
  int failures = 0;
  int ranCount = 0;
  // A batch of tests takes as long as it takes; a hang report would also become an error of
  // the test that is running.
  keel::SuspendMainThreadHangWatch();
  for (const keel::SelfTestInfo& info : infos) {
    if (list) {
      PrintWide(keel::StringFormat(u"%s  (%s)", info.testName, info.displayName));
      continue;
    }
    if (!info.testName.MatchWildcard(pattern, true)) continue;
    // A stop signal ends the run between tests.
    if (TakenStopSignal() != 0) break;
    keel::SelfTestResults results;
    bool passed = false;
    {
      const StopSignalWork work;
      passed = registry.RunTestUntilFinished(info.testName, &results);
    }
    failures += passed ? 0 : 1;
    ++ranCount;
    PrintWide(keel::StringFormat(u"%s %s (%.3f s)", passed ? u"passed" : u"FAILED", info.testName,
                                 results.duration));
    for (const keel::SelfTestEvent& event : results.events) {
      if (event.kind == keel::kSelfTestInfo) continue;
      keel::WideString line;
      PrintWide(keel::StringFormat(u"  %s", event.ToString(line)));
    }
    // Each verdict as it comes, also into a pipe: a long run shows where it is.
    std::fflush(stdout);
  }
  keel::ResumeMainThreadHangWatch();
  if (TakenStopSignal() != 0) return LeaveOnStopSignal();
  if (list) {
    // The start-up log counts the registered tests; this says why the list may differ.
    PrintWide(keel::StringFormat(
        u"%d self-tests may run in this process; %d are registered (the start-up log's count): "
        u"a registered test may run in variants, or not here at all (it is for another run "
        u"context, needs what this run lacks, or is disabled or excluded).",
        infos.Count(), registry.TestCount()));
  }
  if (run && ranCount == 0) {
    PrintWide(keel::StringFormat(
        u"No self-test matches \"%s\" (-ListSelfTests lists their command texts).", pattern));
  } else if (run) {
    PrintWide(keel::StringFormat(u"Self-tests: %d run, %d passed, %d failed.", ranCount,
                                 ranCount - failures, failures));
  }
  std::fflush(stdout);
  return failures == 0 && (!run || ranCount > 0) ? 0 : 1;
}

int Run(int argc, char** argv) {
  const keel::WideString commandLine = JoinArguments(argc, argv);
  if (WantsHelp(commandLine.Chars())) {
    PrintHelp();
    return 0;
  }
  if (!keel::StartProcess(commandLine.Chars())) {
    keel::StopProcess();
    return 1;
  }
  int result = 0;
  {
    // From here to the end of the exit sequence, SIGINT and SIGTERM end the run through it.
    const StopSignals signals;
    keel::BindLocalizationServiceToCultureChanges();
    keel::BindLocalizationServiceToContentAdded();
    // The host has no application data of its own: the library's is all it loads.
    keel::InitializeCoreLocalization();
    keel::GetLocalizationService()->LogMemoryUsage();
    LogThreads();
    result = RunSelfTestSwitches();
    if (result < 0) result = HasExecLines() ? RunExecLines() : RunInputSession();
    keel::StopProcess();
  }
  return result;
}

}  // namespace keel_host
