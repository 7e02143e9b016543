// Starting and stopping again at the edges: many runs in a row, readers on other threads
// while a run stops, the switches a run decides once, the program's own console objects and
// configuration across runs, and the crash information of a run that stopped cleanly.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "keel/base/log_channels.h"
#include "keel/config/config_recorders.h"
#include "keel/config/config_startup.h"
#include "keel/config/console_from_config.h"
#include "keel/config/ini_store.h"
#include "keel/config/main_config_values.h"
#include "keel/config/memory_size_class.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_variable.h"
#include "keel/diagnostics/console_echo_log_device.h"
#include "keel/diagnostics/log_device.h"
#include "keel/diagnostics/run_modes.h"
#include "keel/memory/allocator.h"
#include "keel/memory/allocator_statistics.h"
#include "keel/memory/memory_front_end.h"
#include "keel/platform/run_time_switches.h"
#include "keel/startup/sequence/process_startup.h"
#include "keel/startup/sequence/process_startup_testing.h"
#include "keel/startup/sequence/startup_log_files.h"
#include "keel/strings/string_format.h"
#include "keel/strings/text_testing.h"
#include "keel/tasks/hang_monitor.h"

namespace keel {

// The program's own console objects and channel, made as it is loaded.
ConsoleVariableHandle EdgeSpeed(u"edge.Speed", 3, u"A variable of the restart edge test.");
int32 g_edgeReferenced = 40;
ConsoleReferenceHandle EdgeReferenced(u"edge.Referenced", &g_edgeReferenced,
                                      u"A reference of the restart edge test.");
int g_loadedCommandCalls = 0;
void LoadedCommand() { ++g_loadedCommandCalls; }
ConsoleCommandHandle EdgeCommand(u"edge.Command", u"The command of the load.",
                                 ConsolePlainHandler::BindFunction(&LoadedCommand));
LogChannel EdgeLog(u"EdgeLog", kLogLevelLog, kLogLevelVeryVerbose);

namespace {

constexpr uint32 kInput = SetterFlags(SetterPriority::ConsoleInput);

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunLog() { return ReadTextFile(NarrowTestText(ApplicationFilePath())); }

int32 ConsoleObjectCount() {
  int32 count = 0;
  auto visit = [&count](const char16*, ConsoleObject*) { ++count; };
  ConsoleRegistry::Get()->ForEachObjectWithPrefix(ConsoleRegistry::ObjectVisitor::BindLambda(visit),
                                                  u"");
  return count;
}

int OpenFileCount() {
  int count = 0;
  if (DIR* directory = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(directory)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(directory);
  }
  return count;
}

// The threads of the process once the kernel has taken off those that ended, within a
// generous bound: a joined thread leaves its /proc entry a moment after the join returns.
int ThreadCountSettledAtMost(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int count = ProcessThreadCount();
  while (count > expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ProcessThreadCount();
  }
  return count;
}

// The global allocator's bytes in use, or -1 when it does not tell.
int64 PooledBytesInUse() {
  struct Collector final : AllocatorStatistics {
    void Add(const char16* name, int64 value) override {
      if (std::u16string(name) == u"PooledBytesInUse") bytes = value;
    }
    int64 bytes = -1;
  } collector;
  GetGlobalAllocator()->CollectStatistics(&collector);
  return collector.bytes;
}

// Fifty runs in a row, each doing what a short program does, leave the process as the first
// left it: the console objects of the load and nothing more, no thread, no open file, and the
// allocator's bytes in use steady; no run reports an earlier one as ended without its exit.
TEST(ProcessRestartEdgesTest, FiftyRunsLeaveNothingBehind) {
  ScratchUserDirectories directories;
  const int32 loadedObjects = ConsoleObjectCount();
  // Counted after a thread of the test's own has come and gone: a sanitizer starts a thread of
  // its own with the first thread.
  RunThreadToItsEnd();
  const int threads = ProcessThreadCount();
  int openFiles = -1;
  int64 bytesAfterWarmUp = -1;
  constexpr int kRuns = 50;
  constexpr int kWarmUpRuns = 5;
  for (int run = 1; run <= kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_TRUE(StartProcess(u"-unattended -LogFlushSeconds=2 -LogCmds=\"EdgeLog Verbose\""));
    ConsoleRegistry& registry = *ConsoleRegistry::Get();
    BasicLogDevice answers;
    EXPECT_TRUE(registry.ProcessConsoleInput(u"edge.Speed 9", answers, nullptr));
    registry.RegisterIntVariable(u"edge.RunOwn", run, u"", 0);
    EXPECT_TRUE(registry.ProcessConsoleInput(u"config.StartReadRecorder", answers, nullptr));
    StopProcess();

    const std::string log = RunLog();
    EXPECT_NE(log.find("self-tests registered"), std::string::npos) << "the run's whole log";
    EXPECT_EQ(log.find("ended without its clean exit"), std::string::npos) << log;
    EXPECT_EQ(ConsoleObjectCount(), loadedObjects);
    EXPECT_LE(ThreadCountSettledAtMost(threads), threads);
    if (run == 1) openFiles = OpenFileCount();
    EXPECT_EQ(OpenFileCount(), openFiles);
    if (run == kWarmUpRuns) bytesAfterWarmUp = PooledBytesInUse();
    if (run == kRuns && bytesAfterWarmUp >= 0) {
      // A run's leak of one small block each time would show as some kilobytes here.
      EXPECT_LT(PooledBytesInUse() - bytesAfterWarmUp, 16 * 1024);
    }
  }
}

// Other threads read the program's static handles (a variable, a reference) and look the
// variable up while the main thread starts, sets and stops run after run: every value read is
// one the variable held, and the sanitizer builds see no race.
TEST(ProcessRestartEdgesTest, ReadersOnOtherThreadsWhileRunsStop) {
  ScratchUserDirectories directories;
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::atomic<int64> reads{0};
  auto reader = [&] {
    while (!done.load(std::memory_order_acquire)) {
      const int32 speed = EdgeSpeed->GetInt();
      if (speed != 3 && (speed < 100 || speed > 120)) unexpected.fetch_add(1);
      const int32 referenced = EdgeReferenced->GetInt();
      if (referenced != 40 && (referenced < 200 || referenced > 220)) unexpected.fetch_add(1);
      if (ConsoleRegistry::Get()->FindVariable(u"edge.Speed") != EdgeSpeed.AsVariable()) {
        unexpected.fetch_add(1);
      }
      reads.fetch_add(1, std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) readers.emplace_back(reader);
  for (int run = 0; run < 10; ++run) {
    ASSERT_TRUE(StartProcess(u"-unattended"));
    EdgeSpeed->Set(StringFormat(u"%d", 100 + run).Chars(), kInput);
    EdgeReferenced->Set(StringFormat(u"%d", 200 + run).Chars(), kInput);
    StopProcess();
    EXPECT_EQ(EdgeSpeed->GetInt(), 3);
    EXPECT_EQ(g_edgeReferenced, 40);
  }
  done.store(true, std::memory_order_release);
  for (std::thread& thread : readers) thread.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

// One start: its command line and what each decision of the run answers.
struct SwitchRound {
  const char16* commandLine;
  const char* scale;  // [Core.System] DefaultScale of the round's configuration
  bool nonInteractive;
  bool backgroundThreadsForbidden;
  bool taskQueueing;
  bool hangMonitor;
  bool echoSuppressed;
  bool applicationDistribution;
  int32 memorySizeClass;  // -1: whatever the machine's memory makes it
};

const SwitchRound kSwitchRounds[] = {
    {u"-unattended -memorysizeclass=3", "2.5", true, false, true, true, false, false, 3},
    {u"-nobackgroundthreads -nohangmonitor -NoConsoleEcho -ApplicationDistribution "
     u"-memorysizeclass=4",
     "3.5", false, true, false, false, true, true, 4},
    {u"-unattended -nothreadpool -ForceTaskQueueing -memorysizeclass=1", "4.5", true, true, true,
     true, false, false, 1},
    {u"-unattended -memorysizeclass=3", "2.5", true, false, true, true, false, false, 3},
};

// Each start decides afresh what a run decides once from its command line and configuration:
// a start behaves as a first start with that command line would.
TEST(ProcessRestartEdgesTest, EachStartDecidesItsSwitchesAfresh) {
  ScratchUserDirectories directories;
  directories.Scratch().MakeDirectories("config/keel");
  ASSERT_GE(std::thread::hardware_concurrency(), 2u) << "background threads need two processors";
  int round = 0;
  for (const SwitchRound& settings : kSwitchRounds) {
    SCOPED_TRACE("round " + std::to_string(++round));
    directories.Scratch().Write("config/keel/LibraryKeel.ini",
                                std::string("[Core.System]\r\nDefaultScale=") + settings.scale +
                                    "\r\n[HangMonitor]\r\nHangSeconds=45\r\n");
    ASSERT_TRUE(StartProcess(settings.commandLine));
    EXPECT_EQ(IsNonInteractiveRun(), settings.nonInteractive);
    EXPECT_EQ(HasEitherOfTwoSwitches(), settings.backgroundThreadsForbidden);
    EXPECT_EQ(CanUseBackgroundThreads(), !settings.backgroundThreadsForbidden);
    EXPECT_EQ(IsTaskQueueingEnabled(), settings.taskQueueing);
    EXPECT_EQ(GetProcessThreadsSummary().threadPoolThreads > 0, !settings.backgroundThreadsForbidden);
    EXPECT_EQ(IsHangMonitorAllowed(), settings.hangMonitor);
    ASSERT_NE(GetHangMonitorIfCreated(), nullptr);
    EXPECT_EQ(GetHangMonitorIfCreated()->HangSeconds(), settings.hangMonitor ? 45.0 : 0.0);
    EXPECT_EQ(GetProcessThreadsSummary().hangMonitorRunning, settings.hangMonitor);
    EXPECT_EQ(ConsoleEchoLogDevice::IsEchoSuppressed(), settings.echoSuppressed);
    EXPECT_EQ(IsApplicationDistribution(), settings.applicationDistribution);
    EXPECT_EQ(GetMemorySizeClass(), settings.memorySizeClass);
    EXPECT_EQ(ReadMainConfigFloatOnce(), std::stof(settings.scale));

    // A recorder a console command starts records the run, and ends with it.
    ConsoleRegistry& registry = *ConsoleRegistry::Get();
    BasicLogDevice answers;
    EXPECT_EQ(ActiveConfigReadRecorder(), nullptr);
    EXPECT_EQ(ActiveConsoleSetRecorder(), nullptr);
    EXPECT_TRUE(registry.ProcessConsoleInput(u"config.StartReadRecorder", answers, nullptr));
    EXPECT_TRUE(registry.ProcessConsoleInput(u"config.StartSetRecorder", answers, nullptr));
    EXPECT_NE(ActiveConfigReadRecorder(), nullptr);
    EXPECT_NE(ActiveConsoleSetRecorder(), nullptr);
    StopProcess();
    EXPECT_EQ(ActiveConfigReadRecorder(), nullptr);
    EXPECT_EQ(ActiveConsoleSetRecorder(), nullptr);
  }
}

// The program's own console objects across runs: one it registered in a run without a handle
// is gone at the next start, which finds the configuration's value for it when it registers
// it again; a command of its load that a run replaced is the command of the next run.
// A run's own handle of a library variable's name shares the library's object; the handle
// going with the run leaves the library's variable for the next start.
TEST(ProcessRestartEdgesTest, ARunsHandleOfALibraryNameLeavesTheLibrarysVariable) {
  ScratchUserDirectories directories;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_TRUE(StartProcess(u"-unattended"));
    ConsoleVariable* library = ConsoleRegistry::Get()->FindVariable(u"raceTestDelays");
    ASSERT_NE(library, nullptr);
    {
      ConsoleVariableHandle mine(u"raceTestDelays", 1, u"The program's own.");
      EXPECT_EQ(mine.AsVariable(), library);
    }
    EXPECT_EQ(ConsoleRegistry::Get()->FindVariable(u"raceTestDelays"), library);
    StopProcess();
  }
}

TEST(ProcessRestartEdgesTest, TheProgramsObjectsOfARunAndOfItsLoad) {
  ScratchUserDirectories directories;
  directories.Scratch().MakeDirectories("config/keel");
  struct Round {
    const char* variableLines;
    int32 registered;  // edge.Plain once registered again
  };
  const Round rounds[] = {{"", 1}, {"edge.Plain=7\r\n", 7}, {"", 1}};
  int round = 0;
  for (const Round& settings : rounds) {
    SCOPED_TRACE("round " + std::to_string(++round));
    directories.Scratch().Write("config/keel/LibraryKeel.ini",
                                std::string("[ConsoleVariables]\r\n") + settings.variableLines);
    ASSERT_TRUE(StartProcess(u"-unattended"));
    ConsoleRegistry& registry = *ConsoleRegistry::Get();
    EXPECT_EQ(registry.FindVariable(u"edge.Plain"), nullptr);
    ConsoleVariable* plain = registry.RegisterIntVariable(u"edge.Plain", 1, u"", 0);
    EXPECT_EQ(plain->GetInt(), settings.registered);
    plain->Set(u"5", kInput);

    BasicLogDevice answers;
    g_loadedCommandCalls = 0;
    EXPECT_TRUE(registry.ProcessConsoleInput(u"edge.Command", answers, nullptr));
    EXPECT_EQ(g_loadedCommandCalls, 1);
    int runCommandCalls = 0;
    registry.RegisterPlainCommand(
        u"edge.Command", u"The run's command.",
        ConsolePlainHandler::BindLambda([&runCommandCalls] { ++runCommandCalls; }), 0);
    EXPECT_TRUE(registry.ProcessConsoleInput(u"edge.Command", answers, nullptr));
    EXPECT_EQ(runCommandCalls, 1);
    EXPECT_EQ(g_loadedCommandCalls, 1);
    StopProcess();
    EXPECT_EQ(registry.FindObject(u"edge.Plain"), nullptr);
    EXPECT_EQ(registry.FindObject(u"edge.Command"), EdgeCommand.GetObject());
    EXPECT_EQ(std::u16string(EdgeCommand.GetObject()->GetHelp()), u"The command of the load.");
  }
}

// Log levels a command line gave to every channel in one run only are gone in the next; the
// levels of a round are those of its own command line.
TEST(ProcessRestartEdgesTest, LogCommandsOfOneRunOnly) {
  ScratchUserDirectories directories;
  const uint8 edgeDeclared = EdgeLog.level;
  const uint8 initDeclared = InitLog.level;
  ASSERT_TRUE(StartProcess(u"-unattended -LogCmds=\"All VeryVerbose\""));
  EXPECT_EQ(EdgeLog.level, kLogLevelVeryVerbose);
  EXPECT_EQ(InitLog.level, kLogLevelVeryVerbose);
  StopProcess();
  EXPECT_EQ(EdgeLog.level, edgeDeclared);
  ASSERT_TRUE(StartProcess(u"-unattended"));
  EXPECT_EQ(EdgeLog.level, edgeDeclared);
  EXPECT_EQ(InitLog.level, initDeclared);
  StopProcess();
  const std::string log = RunLog();
  EXPECT_EQ(log.find("ended without its clean exit"), std::string::npos) << log;
}

}  // namespace
}  // namespace keel
