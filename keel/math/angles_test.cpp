#include "keel/math/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/diagnostics/report_nan.h"
#include "keel/math/math_testing.h"

namespace keel {
namespace {

TEST(AngleWrapTest, ClampAndNormalize) {
  struct Case {
    float in, clamped, normalized;
  };
  const Case cases[] = {
      {180, 180, 180}, {-180, 180, 180}, {540, 180, 180}, {-190, 170, 170},
      {0, 0, 0},       {360, 0, 0},      {-90, 270, -90}, {725, 5, 5},
      {-1e-8f, 0, 0},  // a tiny negative angle must not come back as 360
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(ClampAngle360(c.in), c.clamped) << c.in;
    EXPECT_FLOAT_EQ(NormalizeAngle180(c.in), c.normalized) << c.in;
  }
}

// The wrapping of large angles rests on the exact remainder: 1e10 degrees are 280 past whole
// turns. The four-lane reduction gives the same remainder, and the same half-turn angle as
// NormalizeAngle180, for every angle, also just beside a multiple of 360 far out, where a
// rounded quotient misses by a turn.
TEST(AngleWrapTest, WrappingUsesTheExactRemainder) {
  struct Case {
    float in, clamped, normalized;
  };
  const Case cases[] = {{1e10f, 280, -80}, {-1e10f, 80, 80}, {1e8f, 280, -80}, {-720, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ClampAngle360(c.in), c.clamped) << c.in;
    EXPECT_EQ(NormalizeAngle180(c.in), c.normalized) << c.in;
  }
  EXPECT_FALSE(std::signbit(ClampAngle360(-720)));
  EulerAngles a{1e10f, -1e10f, 5};
  a.WrapInPlace();
  EXPECT_EQ(a.pitch, -80);
  EXPECT_EQ(a.yaw, 80);

  std::vector<float> angles = {0, -0.0f, 360, -360, 1e-30f, -1e-30f, 16777215, -16777215, 16777216, 3e9f,
                               -3e9f, 1e30f, NAN, INFINITY, -INFINITY};
  for (const float turns : {1.0f, 7.0f, 1000.0f, 46000.0f, 46603.0f, 1e6f}) {
    const float at = turns * 360.0f;
    for (const float x : {at, -at}) {
      angles.push_back(x);
      angles.push_back(std::nextafter(x, 0.0f));
      angles.push_back(std::nextafter(x, 2 * x));
    }
  }
  uint32 state = 99;
  for (int32 i = 0; i < 40000; ++i) {
    state = state * 1664525u + 1013904223u;
    const float scale = std::ldexp(1.0f, static_cast<int32>(state >> 27) - 2);  // up to 2^29
    state = state * 1664525u + 1013904223u;
    angles.push_back((static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * scale);
  }
  while (angles.size() % 4 != 0) angles.push_back(1);
  const auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  for (size_t i = 0; i < angles.size(); i += 4) {
    const __m128 in = _mm_loadu_ps(&angles[i]);
    alignas(16) float plain[4];
    alignas(16) float half[4];
    _mm_store_ps(plain, ReduceAngles4(in, false));
    _mm_store_ps(half, ReduceAngles4(in, true));
    for (size_t k = 0; k < 4; ++k) {
      const float x = angles[i + k];
      const float exact = static_cast<float>(std::fmod(double{x}, 360.0));
      ASSERT_TRUE(same(FloatModulo(x, 360.0f), exact)) << x;
      ASSERT_TRUE(same(plain[k], exact)) << x << " gave " << plain[k];
      ASSERT_TRUE(same(half[k], NormalizeAngle180(x))) << x << " gave " << half[k];
      if (std::isfinite(x)) {
        const float clamped = ClampAngle360(x);
        ASSERT_TRUE(clamped >= 0.0f && clamped < 360.0f) << x;
        ASSERT_EQ(clamped, exact < 0.0f ? (exact + 360.0f < 360.0f ? exact + 360.0f : 0.0f) : exact) << x;
      }
    }
  }
}

// A negative whole turn wraps to 0, not -0, in every lane of the four-lane reduction, whether
// the lanes find the remainder themselves or take the scalar one (2^24 degrees and up), as
// ClampAngle360 and NormalizeAngle180 do: the sines and cosines of equal angles then agree.
TEST(AngleWrapTest, ANegativeWholeTurnIsZeroInEveryLane) {
  const float turns[][4] = {{-0.0f, -360, -720, -16777440}, {-16777440, -3.6e9f, -360, -3.6e9f}};
  for (const auto& in : turns) {
    for (const bool toHalfTurn : {false, true}) {
      alignas(16) float out[4];
      _mm_store_ps(out, ReduceAngles4(_mm_loadu_ps(in), toHalfTurn));
      for (int32 k = 0; k < 4; ++k) {
        EXPECT_EQ(out[k], 0.0f) << in[k];
        EXPECT_FALSE(std::signbit(out[k])) << in[k] << (toHalfTurn ? " to a half turn" : "");
      }
    }
  }
}

TEST(AngleWrapTest, WrapInPlaceAndSplitWinding) {
  EulerAngles a{-180, 190, 900};
  a.WrapInPlace();
  EXPECT_TRUE(Near(a, {-180, -170, 180}));
  EulerAngles huge{1e30f, INFINITY, 10};
  huge.WrapInPlace();  // must end; the infinite angle cannot be wrapped
  EXPECT_LE(std::fabs(huge.pitch), 180.0f);
  EXPECT_TRUE(std::isnan(huge.yaw));

  EulerAngles winding, remainder;
  EulerAngles{370, -190, 720}.SplitWinding(winding, remainder);
  EXPECT_TRUE(Near(remainder, {10, 170, 0}));
  EXPECT_TRUE(Near(winding, {360, -360, 720}));
}

TEST(AngleWrapTest, WindTurnAndClampToArc) {
  float angle = 370;
  WindAngleToward(10, &angle);
  EXPECT_FLOAT_EQ(angle, 10);
  angle = -700;
  WindAngleToward(0, &angle);
  EXPECT_FLOAT_EQ(angle, 20);

  struct Turn {
    float current, desired, rate, expected;
  };
  const Turn turns[] = {
      {350, 10, 30, 10}, {10, 350, 30, 350}, {10, 350, 0, 10},  {10, 100, 30, 40},
      {100, 10, 30, 70}, {10, 200, 400, 200}, {0, 90, -30, 30},
  };
  for (const Turn& t : turns) {
    EXPECT_FLOAT_EQ(TurnTowardAngle(t.current, t.desired, t.rate), t.expected)
        << t.current << " -> " << t.desired;
  }
  EXPECT_FLOAT_EQ(ClampAngleToArc(200, -90, 90), -90);
  EXPECT_FLOAT_EQ(ClampAngleToArc(45, -90, 90), 45);
  EXPECT_FLOAT_EQ(ClampAngleToArc(100, -90, 90), 90);
}

TEST(SinCosTest, BothFormsMatchTheLibraryAcrossTurns) {
  float worst = 0;
  for (float x = -20.0f; x <= 20.0f; x += 0.01f) {
    float s, c;
    FastSinCos(x, &s, &c);
    worst = std::fmax(worst, std::fabs(s - std::sin(x)));
    worst = std::fmax(worst, std::fabs(c - std::cos(x)));
    __m128 s4, c4;
    SinCosApprox4(_mm_set_ps(x, -x, x * 0.5f, 0), &s4, &c4);
    alignas(16) float sl[4], cl[4];
    _mm_store_ps(sl, s4);
    _mm_store_ps(cl, c4);
    worst = std::fmax(worst, std::fabs(sl[3] - std::sin(x)));
    worst = std::fmax(worst, std::fabs(sl[2] + std::sin(x)));
    worst = std::fmax(worst, std::fabs(cl[1] - std::cos(x * 0.5f)));
    EXPECT_EQ(sl[0], 0.0f);
    EXPECT_EQ(cl[0], 1.0f);
  }
  EXPECT_LT(worst, 1e-6f);
}

TEST(EulerAnglesTest, ToQuaternionOfSingleAxes) {
  const float s = std::sin(Pi / 4);
  struct Case {
    EulerAngles a;
    Quaternion q;
  };
  const Case cases[] = {
      {{0, 90, 0}, {0, 0, s, s}},
      {{90, 0, 0}, {0, -s, 0, s}},
      {{0, 0, 90}, {-s, 0, 0, s}},
      {{0, 0, 0}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) EXPECT_TRUE(Near(c.a.ToQuaternion(), c.q, 1e-6f));
  // A whole turn more is the same rotation.
  EXPECT_TRUE(SameRotation(EulerAngles{30, 400, -20}.ToQuaternion(),
                           EulerAngles{30, 40, -20}.ToQuaternion(), 1e-5f));
  EXPECT_TRUE(Near(Quaternion::FromEulerVector({0, 0, 90}), {0, 0, s, s}, 1e-6f));
  EXPECT_TRUE(Near(EulerAngles::FromEulerVector({1, 2, 3}), {2, 3, 1}));
}

// The quaternion of the angles and the matrix of the angles describe one rotation.
TEST(EulerAnglesTest, QuaternionAndMatrixAgree) {
  const EulerAngles angles[] = {{10, 20, 30}, {-45, 170, -120}, {80, -30, 5}, {0, 0, 179}};
  for (const EulerAngles& a : angles) {
    const Matrix44 fromQuaternion = a.ToQuaternion().RotationMatrix();
    EXPECT_TRUE(Near(fromQuaternion, Matrix44::FromEulerAngles(a), 2e-6f));
    const Float3 v{0.3f, -1, 2};
    EXPECT_TRUE(Near(a.RotateVector(v), a.ToQuaternion().Rotate(v), 1e-5f));
    EXPECT_TRUE(Near(a.UnrotateVector(a.RotateVector(v)), v, 1e-5f));
    EXPECT_TRUE(Near(a.Direction(), a.RotateVector({1, 0, 0}), 1e-6f));
  }
}

TEST(EulerAnglesTest, DirectionOfAngles) {
  EXPECT_TRUE(Near(EulerAngles{0, 0, 0}.Direction(), {1, 0, 0}, 1e-6f));
  EXPECT_TRUE(Near(EulerAngles{90, 0, 0}.Direction(), {0, 0, 1}, 1e-6f));
  EXPECT_TRUE(Near(EulerAngles{0, -90, 0}.Direction(), {0, -1, 0}, 1e-6f));
}

TEST(EulerAnglesTest, NonFiniteResultsFallBackAndReportAsCheckWhenAsked) {
  ScopedCheckThrows checks;
  ReportNaNAsCheck.store(1);
  EXPECT_TRUE(Near(EulerAngles{NAN, 0, 0}.ToQuaternion(), Quaternion::Identity()));
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
  EXPECT_TRUE(Near(EulerAngles{0, INFINITY, 0}.Direction(), {1, 0, 0}));
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 3);  // the huge angle, then the direction
  ReportNaNAsCheck.store(0);
  // Without the setting the fallback stays and nothing is a check.
  EXPECT_TRUE(Near(EulerAngles{0, 0, NAN}.ToQuaternion(), Quaternion::Identity()));
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 3);
}

TEST(EulerAnglesTest, StepTowardConstantTakesTheShortWay) {
  const EulerAngles from{0, 170, 0};
  const EulerAngles to{0, -170, 0};
  EXPECT_TRUE(Near(from.StepTowardConstant(to, 1, 5), {0, 175, 0}));
  EXPECT_TRUE(Near(from.StepTowardConstant(to, 1, 100), {0, -170, 0}));
  EXPECT_TRUE(Near(from.StepTowardConstant(to, 0, 5), from));
  EXPECT_TRUE(Near(from.StepTowardConstant(to, 1, 0), to));
  EXPECT_TRUE(Near(EulerAngles{10, 20, 30}.StepTowardConstant({20, 0, 30}, 0.5f, 4),
                   {12, 18, 30}));
}

TEST(EulerAnglesTest, StepTowardBlendsTheNormalizedDifference) {
  const EulerAngles from{0, 170, 0};
  EXPECT_TRUE(Near(from.StepToward({0, -170, 0}, 0.5f, 1), {0, 180, 0}));
  EXPECT_TRUE(Near(from.StepToward({0, -170, 0}, 1, 5), {0, -170, 0}));
  EXPECT_TRUE(Near(from.StepToward({0, 170.00001f, 0}, 0.1f, 1), {0, 170.00001f, 0}));
  EXPECT_TRUE(Near(from.StepToward({10, 10, 10}, 1, -1), {10, 10, 10}));
}

}  // namespace
}  // namespace keel
