/*
 * Checks the math conversions against known values, round trips and independent calculations: the
 * float remainder and arctangent first, then Euler angles, matrices and quaternions, and last the
 * building and splitting of frames. Rotations are often compared with SameRotation instead of
 * component by component, because q and -q turn vectors alike. Where input should fail a check, a
 * ScopedCheckThrows is set up first and its running Ensures count is read after the calls.
 * ReportNaNAsCheck outlives the test that sets it, so that test stores 0 again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "keel/base/check_testing.h"
#include "keel/base/float_math.h"
#include "keel/diagnostics/report_nan.h"
#include "keel/math/angles.h"
#include "keel/math/frames.h"
#include "keel/math/math_testing.h"
#include "keel/math/math_types.h"

namespace keel {
namespace {

TEST(FloatHelpersTest, ModuloAndArcTangent) {
  struct Mod {
    float x, y, expected;
  };
  // The float nearest 1e20 is 100000002004087734272, whose remainder by 360 is 272: quotients
  // far beyond a float's whole numbers still give the exact remainder.
  const Mod mods[] = {{7, 3, 1}, {-7, 3, -1}, {7, -3, 1}, {720.5f, 360, 0.5f}, {1e20f, 360, 272},
                      {5, INFINITY, 5}, {-5, INFINITY, -5}, {5, -INFINITY, 5},
                      {-0.25f, -INFINITY, -0.25f}, {100000000, 7, 2}, {849977296656.0f, 416.5f, 9.5f},
                      {-100000000, 7, -2}, {1e10f, 360, 280}, {-1e10f, -360, -280}};
  for (const Mod& m : mods) EXPECT_EQ(FloatModulo(m.x, m.y), m.expected) << m.x << " % " << m.y;
  EXPECT_TRUE(std::isnan(FloatModulo(INFINITY, INFINITY)));
  EXPECT_TRUE(std::isnan(FloatModulo(INFINITY, 3)));
  EXPECT_TRUE(std::isnan(FloatModulo(NAN, 3)));
  EXPECT_TRUE(std::isnan(FloatModulo(3, NAN)));
  // The remainder of two floats is itself a float, so the double-precision remainder of the
  // same operands is the answer to the last bit: random bit patterns over every magnitude,
  // divisors far below and far above the dividend, and tiny ones.
  const auto exact = [](float x, float y) { return static_cast<float>(std::fmod(double{x}, double{y})); };
  EXPECT_EQ(FloatModulo(1000001, 0.3f), exact(1000001, 0.3f));
  // 0.3f is slightly more than 0.3, so 3333336 whole steps come to about 1000000.83974 and leave
  // 0.16026, where an exact 0.3 would leave 0.2.
  EXPECT_NEAR(FloatModulo(1000001, 0.3f), 0.16026f, 1e-5f);
  EXPECT_EQ(FloatModulo(5, 1e-9f), exact(5, 1e-9f));
  EXPECT_LT(FloatModulo(5, 1e-9f), 1e-9f);
  // The fixed seed and the wrapping 32-bit arithmetic give the same operands on every run, so a
  // failure can be repeated.
  uint32 state = 12345;
  const auto nextBits = [&state] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  int32 compared = 0;
  for (int32 i = 0; i < 200000; ++i) {
    const uint32 xBits = nextBits();
    const uint32 yBits = nextBits();
    float x, y;
    // Copying the bytes reinterprets the bits as a float without breaking the aliasing rules; a
    // cast would convert the integer's value instead.
    std::memcpy(&x, &xBits, 4);
    std::memcpy(&y, &yBits, 4);
    // Random bits also form infinities and NaNs, whose results are tested above, and a zero
    // divisor would fail a check.
    if (!std::isfinite(x) || !std::isfinite(y) || y == 0.0f) continue;
    ++compared;
    const float r = FloatModulo(x, y);
    ASSERT_EQ(r, exact(x, y)) << x << " % " << y;
    // A nonzero remainder takes the sign of the dividend, whatever the divisor's sign; a zero
    // result may have either sign.
    ASSERT_TRUE(r == 0.0f || std::signbit(r) == std::signbit(x)) << x << " % " << y;
  }
  // An exponent of all ones turns up in about 1 of 256 patterns, so roughly 1600 of the 200000
  // pairs are skipped. The bound shows that the loop did compare nearly all of them.
  EXPECT_GT(compared, 190000);
  {
    // The count adds up within this scope: the zero divisor makes it 1, the divisor 2 leaves it
    // there, and -0.0f, which equals zero, makes it 2.
    ScopedCheckThrows checks;
    EXPECT_EQ(FloatModulo(5, 0), 0.0f);
    EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
    CheckDivisor(5, 2);
    EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
    CheckDivisor(5, -0.0f);
    EXPECT_EQ(ScopedCheckThrows::Ensures(), 2);
  }
  EXPECT_EQ(ApproxAtan2(0, 0), 0.0f);
  float worst = 0;
  // The range stops just short of Pi on both sides, since at the seam a result of -Pi for an angle
  // of Pi would look like an error of a full turn. The factor 3 shows that the length of the
  // vector does not matter.
  for (float a = -3.14f; a <= 3.14f; a += 0.01f) {
    worst = std::fmax(worst, std::fabs(ApproxAtan2(std::sin(a) * 3, std::cos(a) * 3) - a));
  }
  EXPECT_LT(worst, 1e-6f);
  EXPECT_NEAR(ApproxAtan2(1, -1), 3 * Pi / 4, 1e-6f);
  EXPECT_NEAR(ApproxAtan2(-1, 0), -Pi / 2, 1e-6f);
}

TEST(EulerMatrixTest, FromEulerAnglesRows) {
  // The angles are given as pitch, yaw, roll, and row 0 is where the x axis goes: a yaw of 90
  // takes it to +y, a pitch of 90 to +z.
  Matrix44 m = Matrix44::FromEulerAngles({0, 90, 0});
  EXPECT_TRUE(Near(m.Row3(0), {0, 1, 0}, 1e-6f));
  m = Matrix44::FromEulerAngles({90, 0, 0});
  EXPECT_TRUE(Near(m.Row3(0), {0, 0, 1}, 1e-6f));
  EXPECT_TRUE(Near(m.Row(3), {0, 0, 0, 1}));
}

TEST(QuaternionFromMatrixTest, RoundTripsAndDegenerateMatrices) {
  EXPECT_TRUE(Near(Quaternion::FromMatrix(Matrix44::Identity()), Quaternion::Identity()));
  // Every branch of the trace test: small and large angles about each axis.
  const Quaternion qs[] = {AboutAxis({1, 0, 0}, 3.0f), AboutAxis({0, 1, 0}, 3.0f),
                           AboutAxis({0, 0, 1}, 3.0f), AboutAxis({1, 2, 3}, 0.4f),
                           AboutAxis({-1, 0.2f, 0.1f}, Pi)};
  for (const Quaternion& q : qs) {
    EXPECT_TRUE(SameRotation(q.RotationMatrix().ToQuaternion(), q, 1e-5f));
  }
  ScopedCheckThrows checks;
  // The two bad matrices both give the identity but differ in the count: a zero row is accepted
  // quietly, while rows of length 2, which are no rotation, fail one check.
  Matrix44 zeroRow = Matrix44::Identity();
  zeroRow.SetRow(1, {0, 0, 0}, 0);
  EXPECT_TRUE(Near(Quaternion::FromMatrix(zeroRow), Quaternion::Identity()));
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 0);
  Matrix44 doubled = Matrix44::Identity();
  for (int i = 0; i < 3; ++i) doubled.m[i][i] = 2;
  EXPECT_TRUE(Near(Quaternion::FromMatrix(doubled), Quaternion::Identity()));
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
}

TEST(EulerFromQuaternionTest, RoundTripsAndPoles) {
  const EulerAngles angles[] = {{10, 20, 30}, {-60, 135, -170}, {45, -90, 90}, {0, 180, 0}};
  for (const EulerAngles& a : angles) {
    const Quaternion q = a.ToQuaternion();
    const EulerAngles back = q.ToEulerAngles();
    EXPECT_TRUE(SameRotation(back.ToQuaternion(), q, 1e-5f));
    // Yaws of 180 and -180 are the same heading, so for {0, 180, 0} an answer of 180 - 360 = -180
    // is accepted too.
    EXPECT_TRUE(Near(back, a, 1e-3f) ||
                Near(back, {a.pitch, a.yaw - 360, a.roll}, 1e-3f));
    const Float3 v = q.ToEulerVector();
    EXPECT_TRUE(Near(v, back.ToEulerVector()));
    const EulerAngles fromMatrix = Matrix44::FromEulerAngles(a).ToEulerAngles();
    EXPECT_TRUE(SameRotation(fromMatrix.ToQuaternion(), q, 1e-5f));
  }
  // At a pitch of 90 or -90, yaw and roll turn about the same line, so the original pair cannot be
  // recovered. Only the exact pitch, the range of the roll and the rotation as a whole are
  // required.
  for (float pitch : {90.0f, -90.0f}) {
    const EulerAngles a{pitch, 30, 20};
    const EulerAngles back = EulerAngles::FromQuaternion(a.ToQuaternion());
    EXPECT_EQ(back.pitch, pitch);
    EXPECT_GT(back.roll, -180.0f);
    EXPECT_LE(back.roll, 180.0f);
    EXPECT_TRUE(SameRotation(back.ToQuaternion(), a.ToQuaternion(), 1e-4f));
  }
}

TEST(RotateAngleAxisTest, QuarterTurns) {
  EXPECT_TRUE(Near(Float3{1, 0, 0}.RotateAngleAxis(90, {0, 0, 1}), {0, 1, 0}, 1e-6f));
  EXPECT_TRUE(Near(Float3{0, 1, 0}.RotateAngleAxis(-90, {1, 0, 0}), {0, 0, -1}, 1e-6f));
  const Float3 axis = NormalizeOrZero({1, 1, 1});
  const Float3 v{0.5f, -2, 1};
  // RotateAngleAxis takes degrees and AboutAxis radians, hence the factor Pi / 180; the axis is
  // normalized before both.
  EXPECT_TRUE(Near(v.RotateAngleAxis(50, axis), AboutAxis(axis, 50 * Pi / 180).Rotate(v), 1e-5f));
}

TEST(OrientationTest, DirectionsToAnglesAndQuaternions) {
  // The directions are of several lengths and include straight up, where the yaw has no influence
  // on the result; they are compared after normalizing.
  const Float3 directions[] = {{1, 0, 0}, {0, 2, 0}, {1, 1, 1}, {-3, 0.5f, -2}, {0, 0, 1}};
  for (const Float3& d : directions) {
    const EulerAngles a = d.ToOrientationAngles();
    EXPECT_EQ(a.roll, 0.0f);
    EXPECT_TRUE(Near(a.Direction(), NormalizeOrZero(d), 1e-5f));
    const Quaternion q = d.ToOrientationQuaternion();
    EXPECT_TRUE(SameRotation(q, a.ToQuaternion(), 1e-5f));
    EXPECT_TRUE(Near(q.Rotate({1, 0, 0}), NormalizeOrZero(d), 1e-5f));
    // The fourth component, 7 here, must not affect the result, so the tolerance is 0.
    const Float4 d4 = Float4::FromFloat3(d, 7);
    EXPECT_TRUE(Near(d4.ToOrientationAngles(), a, 0));
    EXPECT_TRUE(Near(d4.ToOrientationQuaternion(), q, 0));
  }
  EXPECT_TRUE(Near(Float3{0, 0, 0}.ToOrientationAngles(), {0, 0, 0}, 0));
  ScopedCheckThrows checks;
  // With the flag at 1 each of the two NaN inputs counts as one failed check, and zero angles are
  // still returned. The flag is cleared before the expectation so that later tests do not inherit
  // it.
  ReportNaNAsCheck.store(1);
  EXPECT_TRUE(Near(Float3{NAN, 0, 0}.ToOrientationAngles(), {0, 0, 0}, 0));
  EXPECT_TRUE(Near(Float4{0, NAN, 0, 0}.ToOrientationAngles(), {0, 0, 0}, 0));
  ReportNaNAsCheck.store(0);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 2);
}

TEST(FramesTest, PerpendicularAxes) {
  Float3 a1, a2;
  // Both fixed cases agree with a2 = a1 x n, for example {1, 0, 0} x {0, 0, 1} = {0, -1, 0}, so
  // they pin the signs that the dot products below cannot see.
  PerpendicularAxes({0, 0, 1}, a1, a2);
  EXPECT_TRUE(Near(a1, {1, 0, 0}));
  EXPECT_TRUE(Near(a2, {0, -1, 0}));
  PerpendicularAxes({1, 0, 0}, a1, a2);
  EXPECT_TRUE(Near(a1, {0, 0, 1}));
  EXPECT_TRUE(Near(a2, {0, 1, 0}));
  const Float3 n = NormalizeOrZero({1, -2, 0.5f});
  PerpendicularAxes(n, a1, a2);
  EXPECT_NEAR(Dot(a1, n), 0, 1e-6f);
  EXPECT_NEAR(Dot(a2, n), 0, 1e-6f);
  EXPECT_NEAR(Dot(a1, a2), 0, 1e-6f);
  EXPECT_NEAR(a2.LengthSquared(), 1, 1e-5f);
}

TEST(FramesTest, RotationBetweenVectors) {
  EXPECT_TRUE(Near(Quaternion::FromUnitVectors({1, 0, 0}, {1, 0, 0}), Quaternion::Identity()));
  // Opposite vectors have no single shortest rotation; the expected choice for x to -x is a half
  // turn about z, with w = 0.
  EXPECT_TRUE(Near(Quaternion::FromUnitVectors({1, 0, 0}, {-1, 0, 0}), {0, 0, 1, 0}));
  // The last pair points in opposite directions with unequal lengths, which takes FromVectors
  // through the half-turn case without unit input.
  const Float3 pairs[][2] = {{{1, 0, 0}, {0, 1, 0}}, {{0.2f, -1, 3}, {4, 0.5f, -1}},
                             {{0, 3, 0}, {0, -0.5f, 0}}};
  for (const auto& p : pairs) {
    const Quaternion q = Quaternion::FromVectors(p[0], p[1]);
    EXPECT_NEAR(q.SizeSquared(), 1, 1e-5f);
    EXPECT_TRUE(Near(q.Rotate(NormalizeOrZero(p[0])), NormalizeOrZero(p[1]), 1e-5f));
    const Quaternion u = Quaternion::FromUnitVectors(NormalizeOrZero(p[0]), NormalizeOrZero(p[1]));
    EXPECT_TRUE(Near(u, q, 1e-5f));
  }
}

TEST(FramesTest, OrthogonalizeAgainst) {
  // Along the unit z, x has a part of 1 and y a part of 2; removing them leaves {1, 0, 0} and {0,
  // 2, 0}, and y is then scaled to length 1.
  Float3 x{1, 0, 1}, y{0, 2, 2}, z{0, 0, 3};
  OrthogonalizeAgainst(x, y, z);
  EXPECT_TRUE(Near(x, {1, 0, 0}));
  EXPECT_TRUE(Near(y, {0, 1, 0}));
  EXPECT_TRUE(Near(z, {0, 0, 1}));
  // x along z vanishes and is rebuilt from y x z.
  x = {0, 0, 5}, y = {0, 1, 0}, z = {0, 0, 1};
  OrthogonalizeAgainst(x, y, z);
  EXPECT_TRUE(Near(x, {1, 0, 0}));
  // A zero z leaves x and y finite.
  x = {2, 0, 0}, y = {0, 3, 0}, z = {0, 0, 0};
  OrthogonalizeAgainst(x, y, z);
  EXPECT_TRUE(Near(x, {1, 0, 0}));
  EXPECT_TRUE(Near(y, {0, 1, 0}));
  EXPECT_TRUE(Near(z, {0, 0, 0}));
}

TEST(FramesTest, SwingTwistAndTwistAngle) {
  const Float3 axis{0, 0, 1};
  const Quaternion twistOnly = AboutAxis(axis, 0.7f);
  Quaternion swing, twist;
  twistOnly.ToSwingTwist(axis, swing, twist);
  EXPECT_TRUE(SameRotation(swing, Quaternion::Identity()));
  EXPECT_TRUE(SameRotation(twist, twistOnly));
  const Quaternion swingOnly = AboutAxis({1, 0, 0}, 0.4f);
  swingOnly.ToSwingTwist(axis, swing, twist);
  EXPECT_TRUE(SameRotation(twist, Quaternion::Identity()));
  // The factors are multiplied in the order swing * twist, the same order in which the parts must
  // be recombined below.
  const Quaternion both = AboutAxis({1, 0, 0}, 0.4f) * AboutAxis(axis, -1.2f);
  both.ToSwingTwist(axis, swing, twist);
  EXPECT_TRUE(SameRotation(swing * twist, both, 1e-5f));
  EXPECT_NEAR(both.TwistAngle(axis), -1.2f, 1e-5f);
  EXPECT_EQ(Quaternion::Identity().TwistAngle({0, 1, 0}), 0.0f);
  EXPECT_NEAR(AboutAxis(axis, 3.0f).TwistAngle(axis), 3.0f, 1e-5f);
  // Negating the quaternion keeps the rotation, but twice the plain arctangent of its parts would
  // be about -3.283; the result must be brought back by 2 Pi to 3.
  EXPECT_NEAR((-AboutAxis(axis, 3.0f)).TwistAngle(axis), 3.0f, 1e-5f);
}

TEST(BasisTest, OneAxisForms) {
  EXPECT_TRUE(Near(Matrix44::BasisFromX({2, 0, 0}), Matrix44::Identity()));
  Matrix44 m = Matrix44::BasisFromX({0, 0, 1});
  EXPECT_TRUE(Near(m.Row3(0), {0, 0, 1}));
  EXPECT_TRUE(Near(m.Row3(1), {0, -1, 0}));
  EXPECT_TRUE(Near(m.Row3(2), {1, 0, 0}));
  // The z axis itself does not give the identity here: x and y come out a quarter turn about z
  // away from the standard axes.
  m = Matrix44::BasisFromZ({0, 0, 1});
  EXPECT_TRUE(Near(m.Row3(0), {0, -1, 0}));
  EXPECT_TRUE(Near(m.Row3(1), {1, 0, 0}));
  EXPECT_TRUE(Near(m.Row3(2), {0, 0, 1}));
  // A hint parallel to the main axis says nothing about the second one, so a substitute must be
  // chosen and the result must still be a full basis.
  m = Matrix44::BasisFromXY({1, 0, 0}, {1, 0, 0});
  EXPECT_TRUE(Near(m.Row3(0), {1, 0, 0}));
  EXPECT_TRUE(Near(m.Row3(1), {0, 0, 1}));
  EXPECT_TRUE(Near(m.Row3(2), {0, -1, 0}));
  // A zero axis gives three zero rows rather than NaNs.
  m = Matrix44::BasisFromY({0, 0, 0});
  EXPECT_TRUE(Near(m.Row3(0), {0, 0, 0}));
  EXPECT_TRUE(Near(m.Row3(1), {0, 0, 0}));
  EXPECT_TRUE(Near(m.Row3(2), {0, 0, 0}));
}

// Every form: the given axis exactly, the hint in the right half-plane, a right-handed
// orthonormal result.
TEST(BasisTest, EveryFormIsOrthonormalAndKeepsItsAxis) {
  const Float3 primary = NormalizeOrZero({1, 2, -0.5f});
  const Float3 hint{0.3f, -1, 2};
  // axis is the row that must equal primary, and hintAxis the row that must lean toward the hint,
  // or -1 for the forms that take none.
  struct Form {
    Matrix44 m;
    int axis, hintAxis;
  };
  const Form forms[] = {
      {Matrix44::BasisFromXY(primary, hint), 0, 1}, {Matrix44::BasisFromXZ(primary, hint), 0, 2},
      {Matrix44::BasisFromYX(primary, hint), 1, 0}, {Matrix44::BasisFromYZ(primary, hint), 1, 2},
      {Matrix44::BasisFromZX(primary, hint), 2, 0}, {Matrix44::BasisFromZY(primary, hint), 2, 1},
      {Matrix44::BasisFromX(primary), 0, -1},       {Matrix44::BasisFromY(primary), 1, -1},
      {Matrix44::BasisFromZ(primary), 2, -1},
  };
  for (const Form& f : forms) {
    EXPECT_TRUE(Near(f.m.Row3(f.axis), primary, 1e-6f));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(f.m.Row3(i).LengthSquared(), 1, 1e-5f);
      // Taking the next row modulo 3 covers the pairs 0-1, 1-2 and 2-0.
      EXPECT_NEAR(Dot(f.m.Row3(i), f.m.Row3((i + 1) % 3)), 0, 1e-5f);
    }
    // Perpendicular unit rows could also form a mirrored basis, whose determinant is -1.
    EXPECT_NEAR(f.m.Determinant(), 1, 1e-5f);
    if (f.hintAxis >= 0) {
      // The hint is not perpendicular to primary, so the row cannot equal it; a positive dot
      // product shows that the row was not flipped.
      EXPECT_GT(Dot(f.m.Row3(f.hintAxis), hint), 0);
    }
  }
}

}  // namespace
}  // namespace keel
