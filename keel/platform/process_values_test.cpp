#include "keel/platform/process_values.h"

#include <gtest/gtest.h>

#include <string>

namespace keel {
namespace {

TEST(ProcessValuesTest, TheShortNameKeepsSixtyThreeUnits) {
  EXPECT_TRUE(IsProcessShortNameEmpty());
  EXPECT_FALSE(ProcessShortNameIs());
  const std::u16string longName(100, u'n');
  SetProcessShortName(longName.c_str());
  EXPECT_EQ(std::u16string(GetProcessShortName()), longName.substr(0, 63));
  SetProcessShortName(u"KEEL");
  EXPECT_TRUE(ProcessShortNameIs());
  SetProcessShortName(u"keelx");
  EXPECT_FALSE(ProcessShortNameIs());
  SetProcessShortName(nullptr);
  EXPECT_TRUE(IsProcessShortNameEmpty());
}

TEST(ProcessValuesTest, SettersAnswerWithTheValueAndBFollowsA) {
  EXPECT_EQ(ProcessValues::SetDoubleA(2.5), 2.5);
  EXPECT_EQ(ProcessValues::GetDoubleB(), 0.0);
  ProcessValues::UpdateDoubleB();
  EXPECT_EQ(ProcessValues::GetDoubleB(), 2.5);
  EXPECT_EQ(ProcessValues::SetFloatG(1.5f), 1.5f);
  EXPECT_FALSE(ProcessValues::HasCrashReportMode());
  ProcessValues::SetCrashReportMode(3);
  EXPECT_TRUE(ProcessValues::HasCrashReportMode());
  ProcessValues::SetTestRequestFlag();
  EXPECT_TRUE(ProcessValues::IsTestRequested());
  ProcessValues::ClearTestRequestFlag();
  EXPECT_FALSE(ProcessValues::IsTestRequested());
}

}  // namespace
}  // namespace keel
