/*
 * Checks the short name's cutting and comparison, the values the setters return and the separation
 * of the flag bytes. The tests share the process's single set of values, so the first two count on
 * nothing having set the name, double B or the crash report mode before them.
 */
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
  // One unit more than the library's name must fail, which shows that the whole name is compared
  // and not a prefix.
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

// Six different values reveal a setter that writes a neighbour's byte.
TEST(ProcessValuesTest, EachFlagByteKeepsItsOwnValue) {
  ProcessValues::SetFlagA(1);
  ProcessValues::SetFlagB(2);
  ProcessValues::SetFlagC(3);
  ProcessValues::SetFlagD(4);
  ProcessValues::SetFlagE(5);
  ProcessValues::SetFlagF(6);
  EXPECT_EQ(ProcessValues::GetFlagA(), 1);
  EXPECT_EQ(ProcessValues::GetFlagB(), 2);
  EXPECT_EQ(ProcessValues::GetFlagC(), 3);
  EXPECT_EQ(ProcessValues::GetFlagD(), 4);
  ProcessValues::SetFlagC(0);
  EXPECT_EQ(ProcessValues::GetFlagC(), 0);
  EXPECT_EQ(ProcessValues::GetFlagD(), 4);
  // Puts the flags back to zero for later tests; C is left out because it was zeroed above.
  for (auto set : {&ProcessValues::SetFlagA, &ProcessValues::SetFlagB, &ProcessValues::SetFlagD,
                   &ProcessValues::SetFlagE, &ProcessValues::SetFlagF}) {
    set(0);
  }
}

}  // namespace
}  // namespace keel
