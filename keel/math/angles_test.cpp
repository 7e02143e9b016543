#include "keel/math/angles.h"

#include <gtest/gtest.h>

#include <cmath>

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
