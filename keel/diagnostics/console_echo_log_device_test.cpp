/*
 * Checks which lines the echo device prints and which it hands on. Each case emits a line while
 * standard output is captured, then compares the printed bytes with the expected text; recording
 * devices, chained or attached to the main log output, show what was passed along. Most devices
 * here are built without passToMainLog, which keeps their lines out of the main log output.
 */
#include "keel/diagnostics/console_echo_log_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/base/log_channels.h"
#include "keel/diagnostics/recording_log_device_testing.h"

namespace keel {
namespace {

// What one line shows on standard output.
std::string Echoed(ConsoleEchoLogDevice& device, const char16* text, LogLevel level,
                   const NameValue* channel) {
  testing::internal::CaptureStdout();
  device.Emit(text, level, channel);
  return testing::internal::GetCapturedStdout();
}

class ConsoleEchoLogDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    // No command line of this program carries the switch; its own test runs alone.
    ASSERT_FALSE(ConsoleEchoLogDevice::IsEchoSuppressed());
  }
  RecordingLogDevice chained_;
};

TEST_F(ConsoleEchoLogDeviceTest, ErrorsWarningsAndDisplayLinesAreEchoedAndEveryLineHandedOn) {
  ConsoleEchoLogDevice device(nullptr, &chained_, false);
  const NameValue* memory = &MemoryLog.name;
  const struct {
    LogLevel level;
    bool warningsAsErrors;
    const NameValue* channel;
    const char* shown;
  } kCases[] = {
      {kLogLevelFatal, false, memory, ""},
      {kLogLevelError, false, memory, "Memory: Error: line\n"},
      {kLogLevelWarning, false, memory, "Memory: Warning: line\n"},
      {kLogLevelWarning, true, memory, "Memory: Error: line\n"},
      {kLogLevelError, true, nullptr, "Error: line\n"},
      {kLogLevelDisplay, true, memory, "Memory: line\n"},
      {kLogLevelLog, false, memory, ""},
      {kLogLevelVeryVerbose, false, memory, ""},
      {kLogLevelControl, false, memory, ""},
  };
  std::vector<RecordingLogDevice::Line> handedOn;
  for (const auto& c : kCases) {
    device.SetWarningsAsErrors(c.warningsAsErrors);
    EXPECT_EQ(Echoed(device, u"line", c.level, c.channel), c.shown)
        << int(c.level) << " " << c.warningsAsErrors;
    // The fourth case prints "Error" but is expected here as a Warning, since warnings as errors
    // changes only the echo. A null channel is recorded as an empty NameValue.
    handedOn.push_back({c.level, u"line", c.channel != nullptr ? *c.channel : NameValue()});  // as it was logged
  }
  EXPECT_EQ(chained_.Lines(), handedOn);
  device.Flush();
  // Exactly one after nine emitted lines: Emit itself does not flush the chained device.
  EXPECT_EQ(chained_.Flushes(), 1);
}

TEST_F(ConsoleEchoLogDeviceTest, APrefixLeadsTheEchoedLineInUtf8) {
  ConsoleEchoLogDevice device(u"h\u00f4te", nullptr, false);
  // The prefix and the text are both converted: U+00F4 becomes the bytes C3 B4, and U+00E9 becomes
  // C3 A9.
  EXPECT_EQ(Echoed(device, u"caf\u00e9 ferm\u00e9", kLogLevelWarning, &MemoryLog.name),
            "h\xc3\xb4te | Memory: Warning: caf\xc3\xa9 ferm\xc3\xa9\n");
  // A null text is treated as empty, so the level and the line end still appear.
  EXPECT_EQ(Echoed(device, nullptr, kLogLevelError, nullptr), "h\xc3\xb4te | Error: \n");
}

// Installed as the error-and-warning device, it stands where the main log output would take
// the line: the main log output still gets it.
TEST_F(ConsoleEchoLogDeviceTest, LinesReachTheMainLogOutputUnlessTheDeviceIsAttachedToIt) {
  RecordingLogDevice mainLogLines;
  {
    // The inner scope ends the attachment before the recorded lines are compared, and mainLogLines
    // outlives it.
    ScopedMainLogDevice attach(mainLogLines);
    ConsoleEchoLogDevice passing(nullptr, &chained_);
    ConsoleEchoLogDevice attached(nullptr, nullptr, false);
    EXPECT_EQ(Echoed(passing, u"to both", kLogLevelWarning, nullptr), "Warning: to both\n");
    EXPECT_EQ(Echoed(attached, u"echo only", kLogLevelWarning, nullptr), "Warning: echo only\n");
  }
  // One list serves both recorders: "echo only" must be missing from the main log output, and the
  // passing device must deliver its line once to each.
  const std::vector<RecordingLogDevice::Line> expected = {{kLogLevelWarning, u"to both", NameValue()}};
  EXPECT_EQ(mainLogLines.Lines(), expected);
  EXPECT_EQ(chained_.Lines(), expected);
}

}  // namespace
}  // namespace keel
