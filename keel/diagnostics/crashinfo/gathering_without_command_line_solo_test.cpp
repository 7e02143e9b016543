// The gathering in a process whose command line was never set: what depends on it stays zero.
#include <cstring>

#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/crashinfo/crash_info_testing.h"

namespace keel {
namespace {

class GatheringWithoutCommandLineTest : public CrashInfoTest {};

TEST_F(GatheringWithoutCommandLineTest, LeavesTheCommandLineFieldsAndTheRuntimeStateZero) {
  ASSERT_FALSE(CommandLineIsSet());
  GatherCrashInfoAtStart();
  const CrashInfoProperties& p = GetCrashInfoProperties();
  EXPECT_EQ(p.frameworkDistribution, 0);
  EXPECT_EQ(p.commandLineText[0], 0);
  EXPECT_EQ(p.stateWordA[0], 0);
  EXPECT_EQ(p.stateWordB[0], 0);
  EXPECT_EQ(p.switchValueText[0], 0);
  EXPECT_EQ(p.runMode, 0);
  const CrashInfoRuntimeState& state = GetCrashInfoRuntimeState();
  const CrashInfoRuntimeState zero{};
  EXPECT_EQ(std::memcmp(&state, &zero, sizeof(zero)), 0);
  // What does not need the command line is there, and the report is written.
  EXPECT_NE(p.platformNumber, 0u);
  EXPECT_NE(p.platformTextA[0], 0);
  EXPECT_EQ(CrashInfoInitialized(), 1);
  const std::string name = "state/keel/crashinfo/crashinfo-" + std::to_string(p.platformNumber) + ".xml";
  EXPECT_TRUE(ParsedReport(scratch_.Read(name)).Ok());
}

}  // namespace
}  // namespace keel
