/*
 * Checks that a switch stamps each turn with the frame it happened in, and that a turn one way
 * leaves the other way's stamp alone.
 */
#include "keel/platform/frame_stamped_switch.h"

#include <gtest/gtest.h>

#include "keel/platform/frame_counter.h"

namespace keel {
namespace {

TEST(FrameStampedSwitchTest, EachTurnStampsItsOwnFrame) {
  LogChannel channel(u"FrameStampedSwitchTest", 0, 0);  // level 0: the turns are not printed
  FrameStampedSwitch flag(u"test switch", &channel);
  // The counter is shared by the whole process, so the expected frames are counted from this value
  // and not from zero.
  const int64 start = AdvanceFrameCount();
  flag.Toggle();
  EXPECT_TRUE(flag.IsOn());
  EXPECT_EQ(flag.TurnedOnFrame(), start);
  AdvanceFrameCount();
  flag.Set(true, false);  // on already: nothing changes
  EXPECT_EQ(flag.TurnedOnFrame(), start);
  flag.Set(false, true);
  EXPECT_FALSE(flag.IsOn());
  EXPECT_EQ(flag.TurnedOffFrame(), start + 1);
  EXPECT_EQ(flag.TurnedOnFrame(), start);
  AdvanceFrameCount();
  flag.Toggle();
  EXPECT_EQ(flag.TurnedOnFrame(), start + 2);
}

}  // namespace
}  // namespace keel
