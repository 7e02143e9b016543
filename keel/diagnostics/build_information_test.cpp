/*
 * Tests the build answers, the configuration flag, the accumulated arguments and the start-up log.
 * BuildRecordsTest installs answers with known values and removes them after each test, while
 * StartupLogTest hooks a recording device into the main log and unhooks it again. The flag, the
 * argument text and the command line are shared by the whole process, so tests restore them,
 * compare against their earlier state or set them only when unset.
 */
#include "keel/diagnostics/build_information.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/log_channels.h"
#include "keel/diagnostics/buffered_line_device.h"
#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/internal/build_library.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/diagnostics/recording_log_device_testing.h"

namespace keel {
namespace {

// Turns a text into a value, so that comparisons look at the characters and not at the pointers;
// null counts as empty.
std::u16string Units(const char16* text) { return text != nullptr ? text : u""; }

// Puts answers of the test's own in place of the generated ones.
class BuildRecordsTest : public testing::Test {
 protected:
  // The setter keeps just the pointer, and callers pass temporaries, so the answers are first
  // copied into a member that lives as long as the test.
  void Use(const BuildLibraryAnswers& answers) {
    answers_ = answers;
    SetBuildLibraryAnswersForTesting(&answers_);
  }
  // Runs before answers_ is destroyed, so the global pointer is not left dangling.
  void TearDown() override { SetBuildLibraryAnswersForTesting(nullptr); }

  // The change (100) and the compatible change (90) differ, so a mix-up of the two records shows.
  static BuildLibraryAnswers Sample(bool official) {
    return {3, 7, official, u"version text", 100, 90, u"Debug", u"main", "Jan 02 2030",
            "10:20:30", nullptr};
  }

  BuildLibraryAnswers answers_{};
};

TEST_F(BuildRecordsTest, OfficialFlagSetsBit31AndThePatchOfTheSecondRecord) {
  struct Case {
    bool official;
    uint32 first;
    uint32 second;
    uint16 secondPatch;
  };
  // Adding the bit equals or-ing it in here, as 100 and 90 leave bit 31 clear: 100 becomes
  // 0x80000064.
  for (const Case& c : {Case{true, 100 + kOfficialBuildBit, 90 + kOfficialBuildBit, 1},
                        Case{false, 100, 90, 0}}) {
    Use(Sample(c.official));
    BuildVersionRecord records[2];
    EXPECT_EQ(GetBuildVersionRecords(records), records);
    EXPECT_EQ(records[0].changeNumber, c.first);
    EXPECT_EQ(records[1].changeNumber, c.second);
    EXPECT_EQ(records[0].patch, 1);
    EXPECT_EQ(records[1].patch, c.secondPatch);
    for (const BuildVersionRecord& record : records) {
      EXPECT_EQ(record.major, 3);
      EXPECT_EQ(record.minor, 7);
      EXPECT_EQ(Units(record.branchName.Chars()), u"main");
    }
  }
}

// Keeps the arguments of the latest query, so the test can see that they arrived in order and
// unchanged.
uint64 g_queried[4];
int32 AnswerSeven(uint64 a, uint64 b, uint64 c, uint64 d) {
  g_queried[0] = a;
  g_queried[1] = b;
  g_queried[2] = c;
  g_queried[3] = d;
  return a == 0 ? 0 : 7;
}

TEST_F(BuildRecordsTest, TheFlagQueryPassesItsArgumentsOnOrAnswersTheOfficialFlag) {
  for (const bool official : {false, true}) {
    Use(Sample(official));
    EXPECT_EQ(QueryBuildLibraryFlag(1, 2, 3, 4), official);
  }
  BuildLibraryAnswers answers = Sample(false);
  answers.flagQuery = &AnswerSeven;
  Use(answers);
  // The last argument needs 40 bits, so a cut to 32 bits on the way would be noticed.
  EXPECT_TRUE(QueryBuildLibraryFlag(5, 6, 7, 0xffffffffffull));  // any non-zero answer is yes
  EXPECT_EQ(std::vector<uint64>(g_queried, g_queried + 4),
            (std::vector<uint64>{5, 6, 7, 0xffffffffffull}));
  EXPECT_FALSE(QueryBuildLibraryFlag(0, 1, 1, 1));
}

TEST_F(BuildRecordsTest, NullAndEmptyTextsBecomeEmptyStrings) {
  BuildLibraryAnswers answers = Sample(false);
  answers.branchName = nullptr;
  answers.buildText = u"";
  Use(answers);
  WideString text(u"old");
  EXPECT_TRUE(GetBuildName(text).IsEmpty());
  text = u"old";
  EXPECT_TRUE(GetBuildText(text).IsEmpty());
  BuildVersionRecord records[2];
  // A name left from earlier use must be replaced, not kept, when the branch is null.
  records[0].branchName = u"stale";
  GetBuildVersionRecords(records);
  EXPECT_TRUE(records[0].branchName.IsEmpty());
  EXPECT_EQ(Units(GetBuildVersionText()), u"version text");
}

TEST(BuildInformationTest, GeneratedAnswersDescribeThisBuild) {
  const BuildLibraryAnswers& answers = GeneratedBuildLibraryAnswers();
  // The compiler's date form has 11 characters, as in "Jan 02 2030", and its time form 8, as in
  // "10:20:30".
  EXPECT_EQ(std::strlen(answers.buildDate), 11u);
  EXPECT_EQ(std::strlen(answers.buildTime), 8u);
  EXPECT_FALSE(Units(answers.branchName).empty());
  EXPECT_FALSE(Units(answers.buildText).empty());
  EXPECT_EQ(answers.changeNumber, answers.compatibleChangeNumber);
  EXPECT_NE(Units(answers.buildVersionText).find(Units(answers.branchName)), std::u16string::npos);
}

TEST(BuildInformationTest, ConfigurationFollowsItsFlag) {
  // Expects the flag to be clear on entry and clears it again at the end; the start-up log test
  // relies on that for its "Release" line.
  EXPECT_EQ(GetBuildConfiguration(), 3);
  SetBuildConfigurationFlag(1);
  EXPECT_EQ(GetBuildConfiguration(), 2);
  SetBuildConfigurationFlag(0);
  EXPECT_EQ(GetBuildConfiguration(), 3);
  EXPECT_EQ(Units(BuildConfigurationText(0)), u"Unknown");
  EXPECT_EQ(Units(BuildConfigurationText(6)), u"Unknown");
  EXPECT_EQ(Units(BuildConfigurationText(2)), u"Checked");
  EXPECT_EQ(Units(BuildConfigurationText(3)), u"Release");
  WideString text;
  EXPECT_EQ(GetFixedIdentificationText(text).Len(), 12);
}

TEST(BuildInformationTest, AccumulatedArgumentsAreSeparatedByOneSpace) {
  WideString& arguments = GetAccumulatedArguments();
  EXPECT_EQ(Units(arguments.Chars()).rfind(u"keel-arguments", 0), 0u);
  // Other code may have appended already, so the result is compared with the text found here and
  // not with a fixed one.
  const std::u16string before = Units(arguments.Chars());
  AppendAccumulatedArgument(u"-a");
  AppendAccumulatedArgument(u" -b");
  AppendAccumulatedArgument(u"");
  EXPECT_EQ(Units(arguments.Chars()), before + u" -a -b ");
  // While this object lives, a failed check throws instead of taking its usual course, which lets
  // the null case be tested.
  ScopedCheckThrows checks;
  EXPECT_THROW(AppendAccumulatedArgument(nullptr), CheckFailedError);
}

class StartupLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // The start-up log reads the command line, and reading it unset is fatal. One that is already
    // set is left alone.
    if (!CommandLineIsSet()) CommandLineSet(u"host -from-test");
    previousFile_ = GetMainLogOutput().SetLogFileDevice(&GetBasicLogDevice());
    GetMainLogOutput().AddDevice(&device_);
  }
  void TearDown() override {
    // The device is a member of the fixture, so it must leave the main log before it is destroyed.
    GetMainLogOutput().RemoveDevice(&device_);
    GetMainLogOutput().SetLogFileDevice(previousFile_);
  }

  LogDevice* previousFile_ = nullptr;
  // Counts the flushes of the main log and keeps its start-up lines.
  RecordingLogDevice device_{InitLog.name};
};

TEST_F(StartupLogTest, WritesItsLinesInOrder) {
  ScopedLogLevelOverride level(&InitLog, kLogLevelLog);
  LogStartupBuildInformation();
  const std::vector<std::u16string> lines = device_.Texts();
  // Counting from 0, the lines not checked by text below include the kernel at 4, the build time
  // at 5 and the build name at 8.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], u"Build: " + Units(GetBuildVersionText()));
  EXPECT_EQ(lines[3].rfind(u"Processors: ", 0), 0u);
  EXPECT_EQ(lines[6].rfind(u"Compiler: ", 0), 0u);
  EXPECT_EQ(lines[7], u"Configuration: Release");
  EXPECT_EQ(lines[9], u"Command line: " + Units(CommandLineGetLastSet()));
  EXPECT_TRUE(lines[12] == u"Framework distribution: 0" || lines[12] == u"Framework distribution: 1");
  EXPECT_EQ(device_.Flushes(), 1);
}

TEST_F(StartupLogTest, BelowLevel5NothingIsWrittenButTheLogIsFlushed) {
  // One level below what the start-up lines need, so each of them is held back.
  ScopedLogLevelOverride level(&InitLog, kLogLevelDisplay);
  LogStartupBuildInformation();
  EXPECT_TRUE(device_.Lines().empty());
  EXPECT_EQ(device_.Flushes(), 1);
}

}  // namespace
}  // namespace keel
