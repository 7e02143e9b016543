#include "apps/keel-host/host_steps.h"

#include <cstdio>
#include <cstring>

#include "apps/keel-host/host_console.h"
#include "apps/keel-host/host_switches.h"
#include "keel/base/log_formatted.h"
#include "keel/base/text_conversion.h"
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

void AppendUtf8(keel::WideString& out, const char* text, size_t length) {
  if (length == 0) return;
  keel::int32 units = 0;
  const auto* bytes = reinterpret_cast<const keel::uint8*>(text);
  const auto byteCount = static_cast<keel::int32>(length);
  keel::Utf8ToUtf16Length(&units, 0x7fffffff, bytes, byteCount);
  keel::WideString piece(units, u' ');
  keel::char16* cursor = piece.Data();
  keel::Utf8ToUtf16(&cursor, units, bytes, byteCount);
  out.AppendUnits(piece.Chars(), units);
}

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
    keel::WideString text;
    AppendUtf8(text, argv[i], std::strlen(argv[i]));
    texts.Add(text);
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
  keel::int32 ran = 0;
  keel::GrowableArray<keel::WideString> failed;
  for (const keel::WideString& line : lines) {
    if (line.Trim().IsEmpty()) continue;
    ++ran;
    const LineResult result = RunConsoleLine(line);
    if (result == LineResult::kFailed) failed.Add(line.Trim());
    if (result == LineResult::kLeave) break;
  }
  if (failed.Count() == 0) return 0;
  keel::WideString list;
  for (const keel::WideString& line : failed) {
    list.AppendFormatted(list.IsEmpty() ? u"%s" : u"; %s", line.Chars());
  }
  PrintWide(keel::StringFormat(u"-exec: %d of %d lines failed: %s", failed.Count(), ran,
                               list.Chars()));
  std::fflush(stdout);
  return 1;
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
    keel::SelfTestResults results;
    const bool passed = registry.RunTestUntilFinished(info.testName, &results);
    failures += passed ? 0 : 1;
    ++ranCount;
    PrintWide(keel::StringFormat(u"%s %s (%.3f s)", passed ? u"passed" : u"FAILED", info.testName,
                                 results.duration));
    for (const keel::SelfTestEvent& event : results.events) {
      if (event.kind == keel::kSelfTestInfo) continue;
      keel::WideString line;
      PrintWide(keel::StringFormat(u"  %s", event.ToString(line)));
    }
  }
  keel::ResumeMainThreadHangWatch();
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
  keel::BindLocalizationServiceToCultureChanges();
  keel::BindLocalizationServiceToContentAdded();
  // The host has no application data of its own: the library's is all it loads.
  keel::InitializeCoreLocalization();
  keel::GetLocalizationService()->LogMemoryUsage();
  LogThreads();
  int result = RunSelfTestSwitches();
  if (result < 0) {
    if (HasExecLines()) {
      result = RunExecLines();
    } else if (keel::IsConsoleInputTerminal()) {
      const int signal = RunTerminalSession();
      // A run ended by a signal says so in its exit code, as the shell would show it.
      result = signal != 0 ? 128 + signal : 0;
    } else {
      result = 0;
    }
  }
  keel::StopProcess();
  return result;
}

}  // namespace keel_host
