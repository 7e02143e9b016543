/*
 * Checks the recording log device and the two scopes that route log lines to it. Lines are first
 * emitted straight to a device to test what it keeps and how its queries filter, then through the
 * error-and-warning device and the main log to test attaching and detaching. The last test has
 * several threads log through the main log while they also read the device. The tests touch
 * process-wide devices, so they put back what they found.
 */
#include "keel/diagnostics/recording_log_device_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "keel/base/log_channels.h"

namespace keel {
namespace {

TEST(RecordingLogDeviceTest, KeepsEachLineWithItsLevelAndChannelInOrder) {
  RecordingLogDevice device;
  device.Emit(u"disk full", kLogLevelError, &MemoryLog.name);
  device.Emit(u"slow disk", kLogLevelWarning, nullptr);
  device.Emit(nullptr, kLogLevelWarning, &FileLog.name);
  device.Emit(u"disk mounted", kLogLevelLog, &FileLog.name);
  device.Flush();
  // A null text is kept as an empty one and a null channel as the empty name; neither line is
  // dropped.
  const std::vector<RecordingLogDevice::Line> expected = {{kLogLevelError, u"disk full", MemoryLog.name},
                                                          {kLogLevelWarning, u"slow disk", NameValue()},
                                                          {kLogLevelWarning, u"", FileLog.name},
                                                          {kLogLevelLog, u"disk mounted", FileLog.name}};
  EXPECT_EQ(device.Lines(), expected);
  EXPECT_EQ(device.Texts(), (std::vector<std::u16string>{u"disk full", u"slow disk", u"", u"disk mounted"}));

  const struct {
    LogLevel level;
    const char16* part;
    std::vector<std::u16string> texts;
  } kCases[] = {{kLogLevelWarning, u"", {u"slow disk", u""}},
                {kLogLevelWarning, u"disk", {u"slow disk"}},
                {kLogLevelError, u"slow", {}},
                {kLogLevelVerbose, u"", {}}};
  for (const auto& c : kCases) {
    EXPECT_EQ(device.Texts(c.level, c.part), c.texts) << int(c.level);
    EXPECT_EQ(device.Count(c.level, c.part), static_cast<int32>(c.texts.size())) << int(c.level);
  }
  EXPECT_TRUE(device.Contains(u"mounted"));
  EXPECT_FALSE(device.Contains(u"Disk"));
  EXPECT_EQ(device.Flushes(), 1);

  device.Clear();
  EXPECT_TRUE(device.Lines().empty());
  // An empty part matches every line, so false here proves that no line is left.
  EXPECT_FALSE(device.Contains(u""));
  EXPECT_EQ(device.Flushes(), 1);  // clearing forgets the lines only
}

TEST(RecordingLogDeviceTest, ADeviceForOneChannelKeepsOnlyItsLines) {
  RecordingLogDevice device(FileLog.name);
  device.Emit(u"kept", kLogLevelLog, &FileLog.name);
  device.Emit(u"other channel", kLogLevelLog, &MemoryLog.name);
  // A device bound to a channel also drops lines that carry no channel at all.
  device.Emit(u"no channel", kLogLevelLog, nullptr);
  EXPECT_EQ(device.Texts(), (std::vector<std::u16string>{u"kept"}));
}

TEST(RecordingLogDeviceTest, TheScopesRouteTheLinesOnlyWhileTheyLive) {
  RecordingLogDevice outer;
  RecordingLogDevice inner;
  LogDevice* const before = GetErrorWarningDevice();
  {
    ScopedErrorWarningDevice routeOuter(outer);
    {
      ScopedErrorWarningDevice routeInner(inner);
      EXPECT_EQ(GetErrorWarningDevice(), &inner);
    }
    // The inner scope put back the device it had replaced, not the one from before both scopes.
    EXPECT_EQ(GetErrorWarningDevice(), &outer);
  }
  EXPECT_EQ(GetErrorWarningDevice(), before);

  RecordingLogDevice attached(FileLog.name);
  {
    ScopedMainLogDevice attach(attached);
    GetMainLogOutput().Emit(u"while attached", kLogLevelLog, &FileLog.name);
  }
  GetMainLogOutput().Emit(u"after", kLogLevelLog, &FileLog.name);
  EXPECT_EQ(attached.Texts(), (std::vector<std::u16string>{u"while attached"}));
}

// The main log hands lines on from every thread that logs at once, while a test reads them.
TEST(RecordingLogDeviceTest, LinesFromSeveralThreadsAreAllKept) {
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 200;
  RecordingLogDevice device(FileLog.name);
  // Declared after device, so it detaches before device is destroyed.
  ScopedMainLogDevice attach(device);
  RecordingLogDevice silent;
  // Takes the log file's place so that the 800 lines do not go to standard error.
  LogDevice* const previousFile = GetMainLogOutput().SetLogFileDevice(&silent);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&device, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        // Only thread 0 sends "last", on its final round, which makes 1 such line and 799 others.
        GetMainLogOutput().Emit(t == 0 && i == kLinesEach - 1 ? u"last" : u"line", kLogLevelLog, &FileLog.name);
        // The result does not matter; the call makes reads overlap with the other threads' writes.
        device.Contains(u"last");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Must come before silent is destroyed, since the main log holds only a pointer to it.
  GetMainLogOutput().SetLogFileDevice(previousFile);
  EXPECT_EQ(device.Count(kLogLevelLog), kThreads * kLinesEach);
  EXPECT_EQ(device.Count(kLogLevelLog, u"last"), 1);
}

}  // namespace
}  // namespace keel
