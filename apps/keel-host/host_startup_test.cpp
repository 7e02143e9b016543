// The host's start-up order, seen from outside: keel-host runs in a child process with its
// user configuration in a scratch directory, and what it answers on standard output is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "keel/platform/scratch_directory_testing.h"

namespace {

class HostStartupTest : public ::testing::Test {
 protected:
  // The saved copy of the main configuration file, the top layer the host reads.
  void WriteSavedMainConfig(const std::string& text) {
    const std::string directory = scratch_.Path("keel/saved/Linux64");
    std::filesystem::create_directories(directory);
    std::ofstream(directory + "/Keel.ini") << text;
  }

  // Standard output of keel-host run with these arguments (each quoted for the shell).
  std::string RunHost(std::initializer_list<std::string> arguments) {
    std::string command = "XDG_CONFIG_HOME='" + scratch_.Path() + "' '" KEEL_HOST_PATH "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    command += " 2>/dev/null </dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      exitCode_ = pclose(pipe);
    }
    return out;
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

}  // namespace
