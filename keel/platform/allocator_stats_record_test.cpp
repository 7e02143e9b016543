/*
 * Checks the record's rules for names, first filling it through the AllocatorStatistics interface,
 * and then the shared default record along with its warnings.
 */
#include "keel/platform/allocator_stats_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/log_channels.h"
#include "keel/diagnostics/recording_log_device_testing.h"

namespace keel {
namespace {

TEST(AllocatorStatsRecordTest, FiguresAreKeptByNameAndALaterOneReplacesTheFirst) {
  AllocatorStatsRecord record;
  AllocatorStatistics& asInterface = record;  // as an allocator fills it
  asInterface.Add(u"BytesInUse", 4096);
  asInterface.Add(u"PageBytes", 65536);
  asInterface.Add(u"bytesinuse", -1);  // the same name, compared without case
  asInterface.Add(u"", 7);
  // Four calls leave three figures: the second spelling of BytesInUse replaced the first, and the
  // empty name counts as a name.
  EXPECT_EQ(record.Count(), 3);
  const struct {
    const char16* name;
    bool found;
    int64 value;
  } kCases[] = {{u"BytesInUse", true, -1}, {u"PAGEBYTES", true, 65536}, {u"", true, 7},
                {u"Missing", false, 99}, {nullptr, false, 99}};
  for (const auto& c : kCases) {
    // 99 is none of the stored figures, so finding it afterwards shows that a failed Find left the
    // output alone.
    int64 value = 99;
    EXPECT_EQ(record.Find(c.name, &value), c.found) << (c.name != nullptr);
    EXPECT_EQ(value, c.value);
  }
  // From here a failed check throws, which lets the test go on and see that the count is still 3.
  ScopedCheckThrows throws;
  EXPECT_THROW(record.Add(nullptr, 1), CheckFailedError);
  EXPECT_EQ(record.Count(), 3);
}

TEST(AllocatorStatsRecordTest, TheDefaultIsOneEmptyRecordAndEachAskWarns) {
  RecordingLogDevice device;
  const AllocatorStatsRecord* first = nullptr;
  const AllocatorStatsRecord* second = nullptr;
  {
    ScopedErrorWarningDevice route(device);
    first = DefaultAllocatorStatsRecord();
    second = DefaultAllocatorStatsRecord();
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->Count(), 0);
  const std::vector<RecordingLogDevice::Line> lines = device.Lines();
  // One line for each of the two calls.
  ASSERT_EQ(lines.size(), 2u);
  for (const RecordingLogDevice::Line& line : lines) {
    EXPECT_EQ(line.level, kLogLevelWarning);
    EXPECT_EQ(line.channel, MemoryLog.name);
  }
}

}  // namespace
}  // namespace keel
