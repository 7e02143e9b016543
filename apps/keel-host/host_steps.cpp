#include "apps/keel-host/host_steps.h"

#include <cstdio>
#include <cstring>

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
constexpr const keel::char16* kNothingHereFormat =
    u"\"%s\" is not a console variable or command that this program answers.";

// Console answers go to standard output, one line each.
class StandardOutputDevice final : public keel::LogDevice {
 public:
  void Emit(const keel::char16* text, keel::LogLevel, const keel::NameValue*) override {
    keel::ConsolePrintText(text);
    keel::ConsolePrint("\n");
  }
  void Flush() override { std::fflush(stdout); }
};

// What -help lists: the host's own switches, then those the library reads.
constexpr const char* kHelpText =
    "keel-host [switches]\n"
    "  -help                        this list\n"
    "  -exec=\"<line>; <line>\"       run console lines after start-up (without arguments,\n"
    "                               console lines are read from a terminal)\n"
    "  -ListSelfTests               list the self-tests this run may run, by command text\n"
    "  -RunSelfTests[=<pattern>]    run every self-test (or those whose command text\n"
    "                               matches the wildcard pattern) and report each\n"
    "  -LogFile=<path>              write the log to a file instead of standard error\n"
    "  -LogFlushSeconds=<seconds>   how often the log file is written out\n"
    "  -LogFiles=\"<channel>[+<channel>]=<path>;...\"  more log files, each of its channels\n"
    "  -nothreading                 run without threads\n"
    "  -nobackgroundthreads         no background threads\n"
    "  -nothreadpool                no thread pool\n"
    "  -nohangmonitor               no hang monitor\n"
    "  -ForceTaskQueueing           queue tasks even without background threads\n"
    "  -unattended                  nobody is there to answer questions\n"
    "  -samplepercent=<percent>     share of sampled events that fire\n"
    "  -InstanceId=<32 hex digits>  this run's instance id (else a new one)\n"
    "  -SessionId=<32 hex digits>   the session this run belongs to\n"
    "  -SessionName=<text>          the session's name\n"
    "  -SessionOwner=<text>         the session's owner (else the user)\n"
    "  -ApplicationDistribution     run as a distributed application\n"
    "  -NotApplicationDistribution  do not, though the marker file is there\n"
    "  -FrameworkDistribution       run as a distributed framework\n"
    "  -NotFrameworkDistribution    do not, though the marker file is there\n"
    "  -FramedLogText               frame logged text blocks (with -unattended)\n"
    "  -ConfigCache=<file>          read the configuration from a binary cache file\n"
    "  -NoConfigWrite               write no configuration file\n"
    "  -ini:<File>=<Section>::<Key>=<value>,...  set configuration values for this run\n"
    "  -pseudoloc                   pseudo-localize every localized text\n"
    "  -culture=<name>              the language and locale ([Localization] Culture=)\n"
    "  -language=<name>             the language of texts ([Localization] Language=)\n"
    "  -locale=<name>               the culture of numbers and dates ([Localization] Locale=)\n"
    "  -fallbackculture=<name>      the culture when no other switch names one\n"
    "  -saveculture                 store -culture= in the main configuration file\n"
    "  -keel                        the built-in culture: every text pseudo-localized\n"
    "  -locconflicts                report conflicting localization entries\n"
    "  -markstaletranslations       mark translations of changed source texts\n"
    "  -NoCrashInfoReport           keep no runtime crash-information report\n"
    "  -CrashInfoTag=<text>         a text the crash-information report records\n";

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

void PrintHelp() { keel::ConsolePrint("%s", kHelpText); }

void RunConsoleLine(const keel::WideString& line) {
  const keel::WideString trimmed = line.Trim();
  if (trimmed.IsEmpty()) return;
  keel::RunProcessFrame();
  StandardOutputDevice output;
  if (!keel::ConsoleRegistry::Get()->ProcessConsoleInput(trimmed.Chars(), output, nullptr)) {
    output.Printf(kNothingHereFormat, trimmed.Chars());
  }
  output.Flush();
}

void RunConsoleInput(int argc) {
  keel::WideString exec(kExecUnits, u' ');
  if (keel::CommandLineSwitchValue(keel::CommandLineGet(), u"exec", exec.Data(), kExecUnits)) {
    exec.TrimToNullTerminator();
    keel::GrowableArray<keel::WideString> lines;
    exec.SplitToArrayMulti(lines, kExecSeparator, true);
    for (const keel::WideString& line : lines) RunConsoleLine(line);
  }
  if (argc > 1 || !keel::IsConsoleInputTerminal()) return;
  keel::WideString line;
  for (;;) {
    // Nobody hangs while waiting for the next line.
    keel::SuspendMainThreadHangWatch();
    const bool read = keel::ConsoleReadLine(line);
    keel::ResumeMainThreadHangWatch();
    if (!read) break;
    RunConsoleLine(line);
  }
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
    PrintWide(keel::StringFormat(u"%s %s (%.3f s)", passed ? u"passed" : u"FAILED", info.testName,
                                 results.duration));
    for (const keel::SelfTestEvent& event : results.events) {
      if (event.kind == keel::kSelfTestInfo) continue;
      keel::WideString line;
      PrintWide(keel::StringFormat(u"  %s", event.ToString(line)));
    }
  }
  keel::ResumeMainThreadHangWatch();
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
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
    RunConsoleInput(argc);
    result = 0;
  }
  keel::StopProcess();
  return result;
}

}  // namespace keel_host
