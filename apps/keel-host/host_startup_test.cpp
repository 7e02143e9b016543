// The host's start-up order, seen from outside: keel-host runs in a child process with its
// user configuration in a scratch directory, and what it answers on standard output is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apps/keel-host/host_process_testing.h"

namespace {

class HostStartupTest : public ::testing::Test {
 protected:
  // The saved copy of the main configuration file, the top layer the host reads.
  void WriteSavedMainConfig(const std::string& text) {
    const std::string directory = scratch_.Path("keel/saved/Linux64");
    std::filesystem::create_directories(directory);
    std::ofstream(directory + "/Keel.ini") << text;
  }

  // Standard output of keel-host run with these arguments, within the time limit.
  std::string RunHost(std::initializer_list<std::string> arguments) {
    const keel_host_testing::HostResult result = keel_host_testing::RunHost(scratch_, arguments);
    exitCode_ = result.exitCode;
    return result.output;
  }

  keel::ScratchDirectory scratch_;
  int exitCode_ = -1;
};

TEST_F(HostStartupTest, TheConfigurationsLogSectionSetsLevels) {
  WriteSavedMainConfig("[Core.Log]\nLogSystem=VeryVerbose\n");
  EXPECT_EQ(RunHost({"-exec=log list LogSystem"}), "LogSystem VeryVerbose\n");
  EXPECT_EQ(exitCode_, 0);
}

TEST_F(HostStartupTest, TheCommandLinesLevelsComeAfterTheConfigurations) {
  WriteSavedMainConfig("[Core.Log]\nLogSystem=VeryVerbose\nConfig=Warning\n");
  EXPECT_EQ(RunHost({"-LogCmds=LogSystem Error", "-exec=log list LogSystem; log list Config"}),
            "LogSystem Error\nConfig Warning\n");
}

// The flush interval given on the command line is what the console variable reports, and the
// main configuration file's console variables do not replace it.
TEST_F(HostStartupTest, TheFlushIntervalOfTheCommandLineHoldsAgainstConfiguration) {
  WriteSavedMainConfig("[ConsoleVariables]\nLogFlushSeconds=3\n");
  const std::string logFile = scratch_.Path("host.log");
  EXPECT_EQ(RunHost({"-LogFile=" + logFile, "-LogFlushSeconds=0.5", "-exec=LogFlushSeconds"}),
            "LogFlushSeconds = 0.5 (last set by command line)\n");
}

// A size the configuration or the command line gives below 0, or a number past what the
// variable holds, is refused with a warning in the log: the variable keeps its value.
TEST_F(HostStartupTest, ConfiguredNumbersBeyondTheVariableAreRefused) {
  WriteSavedMainConfig("[ConsoleVariables]\nrecentBlockCacheMegabytes=-5\n");
  EXPECT_EQ(RunHost({"-ini:Keel=ConsoleVariables::taskForcedWorkersPerSet=99999999999",
                     "-exec=recentBlockCacheMegabytes; taskForcedWorkersPerSet"}),
            "recentBlockCacheMegabytes = 0 (last set by no setter)\n"
            "taskForcedWorkersPerSet = 1 (last set by no setter)\n");
  const std::string log = scratch_.Read("stderr.txt");
  EXPECT_NE(log.find("Setting console variable recentBlockCacheMegabytes to \"-5\" was refused: it "
                     "takes a whole number from 0 to 2147483647; it stays 0."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Setting console variable taskForcedWorkersPerSet to \"99999999999\" was "
                     "refused"),
            std::string::npos)
      << log;
}

// Without any localization data the start-up log says so once, with the cultures that stand,
// and names no culture it cannot use.
TEST_F(HostStartupTest, WithoutLocalizationDataTheLogSaysSoOnce) {
  const struct {
    std::initializer_list<std::string> arguments;
    const char* line;
  } cases[] = {
      {{"-exec=io.Mounts"},
       "No culture has localization data: the language culture is \"\" and the locale culture \"\"."},
      {{"-culture=de", "-exec=io.Mounts"},
       "No culture has localization data: the language culture is \"\" and the locale culture \"\"."},
      {{"-keel", "-exec=io.Mounts"}, nullptr},
  };
  for (const auto& c : cases) {
    RunHost(c.arguments);
    const std::string log = scratch_.Read("stderr.txt");
    EXPECT_EQ(log.find("No localization data for"), std::string::npos) << log;
    if (c.line == nullptr) {
      EXPECT_EQ(log.find("No culture has localization data"), std::string::npos) << log;
      continue;
    }
    const size_t first = log.find(c.line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("No culture has localization data", first + 1), std::string::npos) << log;
  }
}

// The start-up sequence started the task threads: the parallel-work command reaches them, and
// exit joins them (the host ends with 0).
TEST_F(HostStartupTest, TheParallelWorkCommandRunsOnTheTaskThreads) {
  const std::string out = RunHost({"-exec=taskParallelWork 16"});
  EXPECT_EQ(out.rfind("ParallelFor: 16 indices ran on ", 0), 0u) << out;
  EXPECT_NE(out.find("LaunchAsync: ran on thread "), std::string::npos) << out;
  EXPECT_EQ(out.find("(the console's thread)\n", out.find("LaunchAsync")), std::string::npos)
      << out;
  EXPECT_EQ(exitCode_, 0);
}

TEST_F(HostStartupTest, WithoutThreadingTheWorkRunsOnTheConsolesThread) {
  EXPECT_EQ(RunHost({"-nothreading", "-exec=taskParallelWork 4"}).find("ran on 1 threads."),
            std::string("ParallelFor: 4 indices ").size());
  EXPECT_EQ(exitCode_, 0);
}

// The mode command goes to every task worker, and each takes it on its own thread.
TEST_F(HostStartupTest, TheWorkerModeCommandReachesTheWorkerThreads) {
  const std::string out = RunHost({"-exec=taskWorkerMode spin; taskWorkerMode"});
  const std::string spin = "Task workers: mode spin, taken by ";
  ASSERT_EQ(out.rfind(spin, 0), 0u) << out;
  const int workers = std::stoi(out.substr(spin.size()));
  EXPECT_GE(workers, 1) << out;
  EXPECT_NE(out.find("  TaskWorker 0: thread "), std::string::npos) << out;
  EXPECT_NE(out.find("Task workers: mode normal, taken by "), std::string::npos) << out;
  EXPECT_EQ(out.find("busy"), std::string::npos) << out;
  EXPECT_EQ(exitCode_, 0);
  EXPECT_EQ(RunHost({"-nothreading", "-exec=taskWorkerMode yield"}),
            "Task workers: mode yield; no worker thread runs.\n");
}

// The main log file is in the state directory, and the run before it is kept as an old log.
TEST_F(HostStartupTest, TheMainLogFileAndItsOldCopies) {
  RunHost({"-exec=log list LogSystem"});
  const std::string logs = scratch_.Path("state/keel/logs/");
  EXPECT_TRUE(std::filesystem::exists(logs + "keel.log"));
  RunHost({"-exec=log list LogSystem"});
  EXPECT_TRUE(std::filesystem::exists(logs + "old-1/keel.log"));
  EXPECT_TRUE(std::filesystem::exists(logs + "keel.log"));
}

}  // namespace
