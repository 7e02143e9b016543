/*
 * Checks the conversion between frame counts and timecodes both ways, then the frame time kept for
 * the whole process. ExpectTimecode compares only the four number fields, so the drop-frame flag
 * needs checks of its own. The last test changes process-wide state step by step, so its order
 * matters.
 */
#include "keel/base/timecode.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

constexpr FrameRate kNtsc{30000, 1001};
constexpr FrameRate kThirty{30, 1};

Timecode Of(int32 frame, FrameRate rate, bool drop) {
  Timecode out{};
  const FrameTime time{frame, 0.0f};
  return *TimecodeFromFrame(&out, &time, &rate, drop);
}

void ExpectTimecode(const Timecode& t, int32 h, int32 m, int32 s, int32 f) {
  EXPECT_EQ(t.hours, h);
  EXPECT_EQ(t.minutes, m);
  EXPECT_EQ(t.seconds, s);
  EXPECT_EQ(t.frames, f);
}

TEST(TimecodeTest, DropFrameNumberingSkipsTwoFramesAMinuteButEveryTenth) {
  ExpectTimecode(Of(1800, kNtsc, true), 0, 1, 0, 2);
  // Nine of the ten minutes skip two numbers, so ten minutes last 18000 - 18 = 17982 frames.
  ExpectTimecode(Of(10 * 60 * 30 - 18, kNtsc, true), 0, 10, 0, 0);
  ExpectTimecode(Of(1800, kNtsc, false), 0, 1, 0, 0);
  EXPECT_TRUE(Of(1800, kNtsc, true).dropFrame);
  EXPECT_FALSE(Of(1800, kNtsc, false).dropFrame);
  // 59.94 drops four.
  ExpectTimecode(Of(3600, FrameRate{60000, 1001}, true), 0, 1, 0, 4);
}

TEST(TimecodeTest, NegativeFramesAndEmptyRates) {
  // Seconds and frames both carry the sign: -45 is -1 second and -15 frames.
  ExpectTimecode(Of(-45, kThirty, false), 0, 0, -1, -15);
  ExpectTimecode(Of(100, FrameRate{0, 1}, true), 0, 0, 0, 0);
  EXPECT_FALSE(Of(100, FrameRate{0, 1}, true).dropFrame);
  ExpectTimecode(Of(100, FrameRate{-30, 1}, false), 0, 0, 0, 0);
}

TEST(TimecodeTest, FramesFromTimecodesUndoTheNumbering) {
  EXPECT_EQ(FrameFromTimecode({0, 0, 0, 0, true}, kThirty), 0);
  // One minute holds 1800 numbers, less the two skipped: 1798.
  EXPECT_EQ(FrameFromTimecode({0, 1, 0, 0, true}, kThirty), 1798);
  EXPECT_EQ(FrameFromTimecode({0, 10, 0, 0, false}, kThirty) -
                FrameFromTimecode({0, 10, 0, 0, true}, kThirty),
            18);
  EXPECT_EQ(FrameFromTimecode({0, 0, 0, 45, false}, kThirty), 45);
  EXPECT_EQ(FrameFromTimecode({1, 2, 3, 4, false}, FrameRate{0, 1}), 0);
  // Edges of the numbering: 1799 is the last frame before the first skip, 17982 opens minute ten
  // and 107892 (6 * 17982) opens hour one.
  for (const int32 frame : {0, 1, 29, 1799, 1802, 17981, 17982, 107892, 500000}) {
    const Timecode t = Of(frame, kNtsc, true);
    EXPECT_EQ(FrameFromTimecode(t, kNtsc), frame) << frame;
    EXPECT_EQ(FrameFromTimecode(Of(frame, kThirty, false), kThirty), frame) << frame;
  }
}

TEST(TimecodeTest, TheProcessFrameTime) {
  // Holds only while nothing earlier in the process has set the time.
  EXPECT_FALSE(ProcessFrameTime::Get().isSet);
  FrameRate rate{};
  EXPECT_EQ(ProcessFrameTime::GetFrameRate(&rate)->numerator, 60000);
  EXPECT_EQ(rate.denominator, 1);
  Timecode t{1, 1, 1, 1, true};
  ExpectTimecode(*ProcessFrameTime::GetTimecode(&t), 0, 0, 0, 0);

  ProcessFrameTime::Set(QualifiedFrameTime{{1800, 0.25f}, kNtsc});
  ASSERT_TRUE(ProcessFrameTime::Get().isSet);
  EXPECT_EQ(ProcessFrameTime::Get().value.time.frame, 1800);
  EXPECT_EQ(ProcessFrameTime::GetFrameRate(&rate)->numerator, 30000);
  // Drop-frame only once asked for, at an NTSC rate.
  ExpectTimecode(*ProcessFrameTime::GetTimecode(&t), 0, 1, 0, 0);
  ProcessFrameTime::SetDropFrameTimecodes(true);
  ExpectTimecode(*ProcessFrameTime::GetTimecode(&t), 0, 1, 0, 2);
  // The drop-frame request is still on, but 30/1 is not an NTSC rate, so the numbering stays
  // plain.
  ProcessFrameTime::Set(QualifiedFrameTime{{1800, 0.0f}, kThirty});
  ExpectTimecode(*ProcessFrameTime::GetTimecode(&t), 0, 1, 0, 0);
  ProcessFrameTime::SetDropFrameTimecodes(false);

  // The process-wide request is off by now; the timecode's own flag makes this 1800 - 2.
  ProcessFrameTime::SetFromTimecode({0, 1, 0, 0, true}, kNtsc);
  EXPECT_EQ(ProcessFrameTime::Get().value.time.frame, 1798);
  ProcessFrameTime::Clear();
  EXPECT_FALSE(ProcessFrameTime::Get().isSet);
  EXPECT_EQ(ProcessFrameTime::GetFrameRate(&rate)->numerator, 60000);
}

}  // namespace
}  // namespace keel
