#include "keel/diagnostics/log_formatted.h"

#include <gtest/gtest.h>

#include <string>

namespace keel {
namespace {

TEST(LogChannelTest, LevelByteGivesLevelAndBreakFlag) {
  struct Case {
    uint8 defaultByte;
    uint8 compileTime;
    uint8 level;
    uint8 breakOnLog;
  };
  const Case cases[] = {{0x85, 7, 5, 1}, {0x0F, 7, 7, 0}, {0x05, 0, 0, 0}, {0x03, 7, 3, 0}};
  for (const Case& c : cases) {
    const LogChannel channel(u"Test", c.defaultByte, c.compileTime);
    EXPECT_EQ(channel.level, c.level) << int(c.defaultByte);
    EXPECT_EQ(channel.breakOnLog, c.breakOnLog) << int(c.defaultByte);
    EXPECT_EQ(channel.defaultLevel, c.defaultByte);
  }
}

TEST(LogFormattedTest, SiteFormatsOnlyWhatTheChannelPasses) {
  LogChannel channel(u"Sample", 3, 7);
  int evaluated = 0;
  auto count = [&] { return ++evaluated; };
  testing::internal::CaptureStderr();
  KEEL_LOG(channel, 5, u"dropped %d", count());
  KEEL_LOG(channel, 2, u"kept %d of %s", 42, u"\u00e9t\u00e9");
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(evaluated, 0);
  EXPECT_EQ(out.find("dropped"), std::string::npos);
  EXPECT_NE(out.find("Sample: level 2: kept 42 of \xc3\xa9t\xc3\xa9"), std::string::npos) << out;
}

TEST(LogFormattedTest, BadFormatShowsTheFormatText) {
  LogChannel channel(u"Sample", 5, 7);
  testing::internal::CaptureStderr();
  KEEL_LOG(channel, 3, u"broken %");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("broken %"), std::string::npos);
}

TEST(LogFormattedDeathTest, FatalMessageEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LogChannel channel(u"Sample", 5, 7);
  EXPECT_DEATH(KEEL_LOG_FATAL(channel, u"cannot go on: %d", 7), "level 1: cannot go on: 7");
}

}  // namespace
}  // namespace keel
