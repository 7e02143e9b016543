// Starting and stopping the library again and again in one process, as a test harness that
// starts it per test does: every start after a clean stop behaves as the first, and no stop
// leaves a pooled event behind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keel/base/log_channels.h"
#include "keel/callbacks/timed_callback_queue.h"
#include "keel/config/config_layers.h"
#include "keel/config/config_startup.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/assertion_report.h"
#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_variable.h"
#include "keel/diagnostics/log_device.h"
#include "keel/diagnostics/memory_stats_dump.h"
#include "keel/diagnostics/session_identity.h"
#include "keel/files/async_file_writer.h"
#include "keel/startup/sequence/process_startup.h"
#include "keel/startup/sequence/process_startup_testing.h"
#include "keel/startup/sequence/startup_log_files.h"
#include "keel/strings/string_format.h"
#include "keel/strings/text_testing.h"
#include "keel/tasks/async_launch.h"
#include "keel/tasks/hang_monitor.h"
#include "keel/tasks/sync_event_pool.h"

namespace keel {

// The program's own console variable and log channel, made as it is loaded.
ConsoleVariableHandle RestartSpeed(u"restart.Speed", 3, u"A variable of the restart test.");
LogChannel RestartLog(u"RestartLog", kLogLevelLog, kLogLevelVeryVerbose);

namespace {

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of the log at error level or worse ("<channel>: Error: ...", "... Fatal: ...").
std::string ErrorLines(const std::string& log) {
  std::istringstream lines(log);
  std::string found;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Error: ") != std::string::npos || line.find("Fatal: ") != std::string::npos ||
        line.find("Ensure failed") != std::string::npos) {
      found += line + "\n";
    }
  }
  return found;
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ProcessRestartTest, FiveStartsAfterCleanStopsEachBehaveAsTheFirst) {
  ScratchUserDirectories directories;
  const int64 failedEnsures = GetEnsureFailureCount();
  constexpr int kRounds = 5;
  int32 firstTimedCallbacks = -1;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(StartProcess(u"-unattended"));
    // What a start registers it registers once: nothing piles up from the earlier runs.
    const int32 timedCallbacks = CoreTimedCallbackQueue::Get().EntryCount();
    if (round == 1) firstTimedCallbacks = timedCallbacks;
    EXPECT_EQ(timedCallbacks, firstTimedCallbacks);
    if (round == kRounds) {
      // Console lines notify the change sinks; the registry's configuration check comes with
      // its eleventh notification and finds the values configuration gave.
      ConsoleRegistry& registry = *ConsoleRegistry::Get();
      for (int line = 0; line < 6; ++line) registry.NotifyChangeSinks();
      ConsoleVariable* restricted = registry.FindVariable(u"console.ConfigCheckRestricted");
      ASSERT_NE(restricted, nullptr) << "the check ran";
      EXPECT_EQ(restricted->GetInt(), 24);
      EXPECT_EQ(registry.FindVariable(u"console.ConfigCheckAdopted")->GetInt(), 1);
      EXPECT_EQ(registry.FindVariable(u"console.ConfigCheckFirst")->GetInt(), 1);
    }
    // A future the program keeps past the stop gives its pooled event back afterwards.
    Promise promise;
    Future future = promise.GetFuture();
    promise.Complete(0);
    StopProcess();
    EXPECT_EQ(SyncEventPool::IdleEventCount(), 0) << "every idle event is freed by the stop";
    future.Reset();
    EXPECT_EQ(SyncEventPool::IdleEventCount(), 0) << "an event given back later is deleted";

    const std::string log = ReadTextFile(NarrowTestText(ApplicationFilePath()));
    EXPECT_NE(log.find("self-tests registered"), std::string::npos) << "the round's whole log";
    EXPECT_EQ(ErrorLines(log), "");
    EXPECT_EQ(Occurrences(log, "Crash information: session "), 1) << log;
  }
  EXPECT_EQ(GetEnsureFailureCount(), failedEnsures);
}

// What a console object holds: the object, its flags word, help and (a variable's) value text.
struct ObjectState {
  ConsoleObject* object;
  uint32 flags;
  std::u16string help;
  std::u16string value;
  bool operator==(const ObjectState&) const = default;
};

using ObjectStates = std::map<std::u16string, ObjectState>;

ObjectStates ConsoleObjects() {
  ObjectStates objects;
  auto visit = [&objects](const char16* name, ConsoleObject* object) {
    ConsoleVariable* variable = object->AsVariable();
    const WideString value = variable != nullptr ? variable->GetString() : WideString();
    objects[name] = {object, object->GetFlags(), object->GetHelp(), value.Chars()};
  };
  ConsoleRegistry::Get()->ForEachObjectWithPrefix(ConsoleRegistry::ObjectVisitor::BindLambda(visit),
                                                  u"");
  return objects;
}

std::string Narrow(const std::u16string& text) { return NarrowTestText(text.c_str()); }

// A line for every name whose state differs between the two.
std::string Differences(const ObjectStates& expected, const ObjectStates& actual) {
  std::string out;
  for (const auto& [name, state] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      out += Narrow(name) + " is gone\n";
    } else if (!(found->second == state)) {
      out += Narrow(name) + ": \"" + Narrow(state.value) + "\" flags " +
             std::to_string(state.flags) + " became \"" + Narrow(found->second.value) +
             "\" flags " + std::to_string(found->second.flags) + "\n";
    }
  }
  for (const auto& [name, state] : actual) {
    if (expected.count(name) == 0) out += Narrow(name) + " was added\n";
  }
  return out;
}

struct DeclaredLevel {
  LogChannel* channel;
  uint8 level;
};

// One start: its command line and its configuration (the user's layer of the main file).
struct Round {
  const char16* identity;       // -SessionId= and -SessionName=, or null
  const char16* logCmds;        // the value of -LogCmds=, or null
  const char* logLines;         // [Core.Log]
  const char* variableLines;    // [ConsoleVariables]
  const char* hangLines;        // [HangMonitor]
  double hangSeconds;           // the hang monitor's hang time
  int32 speed;                  // restart.Speed once started
  uint8 restartLevel;           // RestartLog's level
  uint8 configLevel;            // ConfigLog's level
  int32 reportSlow;             // taskReportSlowBroadcasts
};

constexpr const char16* kSessionSwitches =
    u"-SessionId=0123456789ABCDEF0123456789ABCDEF -SessionName=second";

const Round kRounds[] = {
    {nullptr, nullptr, "RestartLog=Warning\r\n",
     "restart.Speed=10\r\ntaskReportSlowBroadcasts=0\r\n", "HangSeconds=45\r\n", 45, 10, 3, 5,
     0},
    {kSessionSwitches, u"RestartLog Verbose, Config Verbose", "RestartLog=Warning\r\n",
     "restart.Speed=20\r\n", "", 30, 20, 6, 6, 1},
    {nullptr, nullptr, "", "", "", 30, 3, 5, 5, 1},
    {nullptr, u"RestartLog Error", "", "taskReportSlowBroadcasts=0\r\n", "HangSeconds=60\r\n", 60,
     3, 2, 5, 0},
    {nullptr, nullptr, "Config=Display\r\n", "restart.Speed=50\r\n", "", 30, 50, 5, 4, 1},
};

// The application's own files, 1 to 5, each with a default layer of the user's; every round
// changes each, so that its saved copy holds the round's number for the next one.
constexpr int32 kFirstApplicationFile = 1;
constexpr int32 kLastApplicationFile = 5;

void WriteDefaultLayers(const ScratchDirectory& scratch) {
  scratch.MakeDirectories("config/keel");
  for (int32 file = kFirstApplicationFile; file <= kLastApplicationFile; ++file) {
    const std::string base = NarrowTestText(kGlobalIniBaseNames[file]);
    scratch.Write("config/keel/Library" + base + ".ini", "[Restart]\r\nDefault=" + base + "\r\n");
  }
}

void UseApplicationFiles(int round) {
  for (int32 file = kFirstApplicationFile; file <= kLastApplicationFile; ++file) {
    SCOPED_TRACE("file " + std::to_string(file));
    LoadGlobalIniFile(GlobalIniFileNames[file], kGlobalIniBaseNames[file], nullptr, false,
                      GeneratedConfigDirectory().Chars());
    const WideString& name = GlobalIniFileNames[file];
    WideString text;
    EXPECT_TRUE(GlobalConfigStore->GetString(u"Restart", u"Default", &text, name));
    EXPECT_EQ(Text(text), std::u16string(kGlobalIniBaseNames[file]));
    int32 previous = 0;
    const bool saved = GlobalConfigStore->GetInt(u"Restart", u"Round", &previous, name);
    EXPECT_EQ(saved, round > 1);
    if (saved) {
      EXPECT_EQ(previous, round - 1);
    }
    GlobalConfigStore->SetInt(u"Restart", u"Round", round, name);
  }
}

// Notifies the change sinks until the console's configuration check of this run has made its
// variables; the number of notifications it took, -1 when it never ran.
int NotificationsUntilTheCheck() {
  ConsoleRegistry& registry = *ConsoleRegistry::Get();
  for (int calls = 0; calls < 20; ++calls) {
    if (registry.FindVariable(u"console.ConfigCheckRestricted") != nullptr) return calls;
    registry.NotifyChangeSinks();
  }
  return -1;
}

struct LoadedState {
  ObjectStates objects;
  std::vector<DeclaredLevel> channels;
  int32 memoryStatsReport;
};

LoadedState StateAtLoad() {
  return {ConsoleObjects(),
          {{&RestartLog, RestartLog.level},
           {&ConfigLog, ConfigLog.level},
           {&InitLog, InitLog.level},
           {&SelfTestLog, SelfTestLog.level},
           {&FileOpenTrackingLog, FileOpenTrackingLog.level}},
          memoryStatsReport};
}

void ExpectTheLoadedState(const LoadedState& loaded) {
  EXPECT_EQ(Differences(loaded.objects, ConsoleObjects()), "");
  EXPECT_EQ(RestartSpeed->GetInt(), 3);
  EXPECT_EQ(memoryStatsReport, loaded.memoryStatsReport);
  EXPECT_EQ(GetAsyncFileWriterSetting(), 0.1f);
  for (const DeclaredLevel& declared : loaded.channels) {
    EXPECT_EQ(declared.channel->level, declared.level) << Narrow(Text(declared.channel->name.ToString()));
  }
  for (const WideString& name : GlobalIniFileNames) EXPECT_TRUE(name.IsEmpty());
}

void RunRound(int round, const ScratchDirectory& scratch, const LoadedState& loaded,
              int* checkCalls, std::vector<UniqueId>* instances) {
  const Round& settings = kRounds[round - 1];
  scratch.Write("config/keel/LibraryKeel.ini",
                std::string("[Core.Log]\r\n") + settings.logLines + "[ConsoleVariables]\r\n" +
                    settings.variableLines + "[HangMonitor]\r\n" + settings.hangLines);
  WideString commandLine(u"-unattended -LogFlushSeconds=2");
  if (settings.logCmds != nullptr) commandLine.AppendFormatted(u" -LogCmds=\"%s\"", settings.logCmds);
  if (settings.identity != nullptr) commandLine.AppendFormatted(u" %s", settings.identity);
  ASSERT_TRUE(StartProcess(commandLine.Chars()));
  // The run is its own: its command line, and an identity read from it alone.
  EXPECT_EQ(std::u16string(CommandLineGetInitialForReports()), Text(commandLine));
  EXPECT_EQ(IsStandaloneSession(), settings.identity == nullptr);
  EXPECT_EQ(Text(SessionName()), settings.identity == nullptr ? u"" : u"second");
  for (const UniqueId& earlier : *instances) EXPECT_FALSE(InstanceId() == earlier);
  instances->push_back(InstanceId());

  // Every object registered when the library and the program were loaded is there, as the
  // object its handle holds, and the configuration and the command line reach it.
  const ObjectStates started = ConsoleObjects();
  for (const auto& [name, state] : loaded.objects) {
    const auto found = started.find(name);
    ASSERT_NE(found, started.end()) << Narrow(name);
    EXPECT_EQ(found->second.object, state.object) << Narrow(name);
  }
  ConsoleRegistry& registry = *ConsoleRegistry::Get();
  EXPECT_EQ(RestartSpeed->GetInt(), settings.speed);
  EXPECT_EQ(registry.FindVariable(u"taskReportSlowBroadcasts")->GetInt(), settings.reportSlow);
  EXPECT_EQ(registry.FindVariable(kFlushSecondsSwitch)->GetFloat(), 2.0f);
  EXPECT_EQ(GetAsyncFileWriterSetting(), 2.0f);
  // The services made in an earlier run read this run's settings.
  ASSERT_NE(GetHangMonitorIfCreated(), nullptr);
  EXPECT_EQ(GetHangMonitorIfCreated()->HangSeconds(), settings.hangSeconds);

  // So do console lines: the program's variable, a reference of the library's, a command.
  BasicLogDevice answers;
  EXPECT_TRUE(registry.ProcessConsoleInput(u"restart.Speed 99", answers, nullptr));
  EXPECT_EQ(RestartSpeed->GetInt(), 99);
  const WideString line = StringFormat(u"memoryStatsReport %d", 10 + round);
  EXPECT_TRUE(registry.ProcessConsoleInput(line.Chars(), answers, nullptr));
  EXPECT_EQ(memoryStatsReport, 10 + round);

  // The levels of this round's settings, over the declared ones of the rest.
  EXPECT_EQ(RestartLog.level, settings.restartLevel);
  EXPECT_EQ(ConfigLog.level, settings.configLevel);
  for (const DeclaredLevel& declared : loaded.channels) {
    if (declared.channel == &RestartLog || declared.channel == &ConfigLog) continue;
    EXPECT_EQ(declared.channel->level, declared.level) << Narrow(Text(declared.channel->name.ToString()));
  }
  EXPECT_TRUE(registry.ProcessConsoleInput(u"log RestartLog VeryVerbose", answers, nullptr));
  EXPECT_EQ(RestartLog.level, kLogLevelVeryVerbose);

  UseApplicationFiles(round);
  // The registry's own check comes as it came in the first run, after this run's configuration.
  const int calls = NotificationsUntilTheCheck();
  EXPECT_GE(calls, 0);
  if (round == 1) *checkCalls = calls;
  EXPECT_EQ(calls, *checkCalls);
  EXPECT_EQ(registry.FindVariable(u"console.ConfigCheckAdopted")->GetInt(), 1);
  StopProcess();
  ExpectTheLoadedState(loaded);
}

TEST(ProcessRestartTest, EveryStartFindsWhatTheProgramsLoadRegisteredAsItWas) {
  ScratchUserDirectories directories;
  WriteDefaultLayers(directories.Scratch());
  const int64 failedEnsures = GetEnsureFailureCount();
  const LoadedState loaded = StateAtLoad();
  for (const char16* name : {u"raceTestDelays", u"LogFlushSeconds", u"flushTimeWarningSeconds",
                             u"taskPauseWorkers", u"taskWorkerMode", u"taskParallelWork",
                             u"fileBudgets", u"log", u"restart.Speed"}) {
    EXPECT_EQ(loaded.objects.count(name), 1u) << NarrowTestText(name);
  }
  int checkCalls = -1;
  std::vector<UniqueId> instances;
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round == 4) {
      // From another thread, which is the main thread of its run.
      std::thread([&] {
        RunRound(round, directories.Scratch(), loaded, &checkCalls, &instances);
      }).join();
    } else {
      RunRound(round, directories.Scratch(), loaded, &checkCalls, &instances);
    }
  }
  EXPECT_EQ(GetEnsureFailureCount(), failedEnsures);
}

// Many short runs, every other one from a thread of its own, each with its own log settings
// and a set of the program's variable: each stop leaves the state of the load.
TEST(ProcessRestartTest, ManyShortRunsLeaveTheLoadedStateEachTime) {
  ScratchUserDirectories directories;
  const LoadedState loaded = StateAtLoad();
  constexpr int kRuns = 24;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto oneRun = [run, &loaded] {
      const WideString commandLine =
          StringFormat(u"-unattended -LogFlushSeconds=2 -LogCmds=\"RestartLog %s\"",
                       run % 2 == 0 ? u"Error" : u"VeryVerbose");
      ASSERT_TRUE(StartProcess(commandLine.Chars()));
      EXPECT_EQ(RestartLog.level, run % 2 == 0 ? kLogLevelError : kLogLevelVeryVerbose);
      EXPECT_EQ(RestartSpeed->GetInt(), 3);
      RestartSpeed->Set(StringFormat(u"%d", run).Chars(), SetterFlags(SetterPriority::ConsoleInput));
      StopProcess();
      ExpectTheLoadedState(loaded);
    };
    if (run % 2 == 1) {
      std::thread(oneRun).join();
    } else {
      oneRun();
    }
  }
}

}  // namespace
}  // namespace keel
