/*
 * Checks the default answers and the logged lines by routing warnings and errors to a recording
 * device for a limited scope, then reading the device's lines once the route has ended.
 */
#include "keel/platform/message_defaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/log_channels.h"
#include "keel/diagnostics/recording_log_device_testing.h"

namespace keel {
namespace {

TEST(MessageDefaultsTest, AModalQueryAnswersItsKindsDefaultAndLogsWhereWarningsGo) {
  // Kind and answer as plain numbers, so that renumbering an enumerator fails the test too.
  const int32 answers[][2] = {{0, 5}, {1, 0}, {2, 4}, {3, 4}, {4, 4}, {5, 0}, {6, 1}};
  for (const auto& [kind, answer] : answers) {
    // These calls come before the recording device exists, so their lines are not among the two
    // counted below.
    EXPECT_EQ(ModalQueryDefault(kind, u"text", u"caption"), answer) << kind;
  }
  RecordingLogDevice device;
  {
    ScopedErrorWarningDevice route(device);
    EXPECT_EQ(ModalQueryDefault(kModalYesNoCancel, u"Save the changes?", u"Closing"),
              kModalAnswerCancel);
    // Null texts must still produce a line, which is the second of the two.
    EXPECT_EQ(ModalQueryDefault(kModalOk, nullptr, nullptr), kModalAnswerOk);
  }
  const std::vector<RecordingLogDevice::Line> lines = device.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, kLogLevelWarning);
  EXPECT_TRUE(lines[0].Holds(u"Closing: Save the changes?"));
}

TEST(MessageDefaultsTest, AModalQueryOfAnotherKindIsACheckedError) {
  ScopedCheckThrows throws;
  // One below the range, one above it and one far outside.
  for (const int32 kind : {-1, 7, 1000}) {
    EXPECT_THROW(ModalQueryDefault(kind, u"text", u"caption"), CheckFailedError) << kind;
  }
}

TEST(MessageDefaultsTest, AnErrorPairIsOneErrorLine) {
  RecordingLogDevice device;
  {
    ScopedErrorWarningDevice route(device);
    ReportErrorPair(u"Could not save", u"the disk is full");
    ReportErrorPair(nullptr, u"no first text");
  }
  const std::vector<RecordingLogDevice::Line> lines = device.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, kLogLevelError);
  EXPECT_TRUE(lines[0].Holds(u"Could not save the disk is full"));
  EXPECT_TRUE(lines[1].Holds(u"no first text"));
}

}  // namespace
}  // namespace keel
