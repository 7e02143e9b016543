/*
 * Sets the delays to 1 and back to 0 through the console registry, checking each value with
 * RaceTestDelays; it ends with delays off.
 */
#include "keel/memory/race_test_delay.h"

#include <gtest/gtest.h>

#include "keel/diagnostics/console/console_registry.h"

namespace keel {
namespace {

TEST(RaceTestDelayTest, TheConsoleVariableSwitchesTheDelays) {
  ConsoleVariable* variable = ConsoleRegistry::Get()->FindVariable(u"RaceTestDelays");
  ASSERT_NE(variable, nullptr);
  variable->Set(u"1", 0);
  EXPECT_EQ(RaceTestDelays(), 1);
  variable->Set(u"0", 0);
  EXPECT_EQ(RaceTestDelays(), 0);
}

}  // namespace
}  // namespace keel
