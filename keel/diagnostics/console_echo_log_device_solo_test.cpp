// The echo switch is read once per process: this program is the process that reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/console_echo_log_device.h"
#include "keel/diagnostics/recording_log_device_testing.h"

namespace keel {
namespace {

std::string Echoed(ConsoleEchoLogDevice& device, const char16* text) {
  testing::internal::CaptureStdout();
  device.Emit(text, kLogLevelError, nullptr);
  return testing::internal::GetCapturedStdout();
}

TEST(ConsoleEchoSwitchTest, TheFirstCommandLineSetDecidesForTheRestOfTheProcess) {
  RecordingLogDevice chained;
  ConsoleEchoLogDevice device(nullptr, &chained, false);
  ASSERT_FALSE(CommandLineIsSet());
  EXPECT_EQ(Echoed(device, u"before"), "Error: before\n");
  ASSERT_TRUE(CommandLineSet(u"-unattended -noconsoleecho"));
  EXPECT_TRUE(ConsoleEchoLogDevice::IsEchoSuppressed());
  EXPECT_EQ(Echoed(device, u"after"), "");
  ASSERT_TRUE(CommandLineSet(u"-unattended"));
  EXPECT_EQ(Echoed(device, u"still"), "");
  // Lines are handed on whether or not they are shown.
  EXPECT_EQ(chained.Texts(), (std::vector<std::u16string>{u"before", u"after", u"still"}));
}

}  // namespace
}  // namespace keel
