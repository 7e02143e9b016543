/*
 * Converts rotations among Euler angles in degrees, quaternions and matrices, and turns directions
 * into orientations with zero roll. Euler angles act on vectors through Matrix44::FromEulerAngles,
 * whose rows are the rotated axes. Going back to angles, a quaternion takes a separate path near
 * vertical pitch, while a matrix has its roll measured against a rebuilt frame without roll.
 * Directions that give non-finite angles are reported with one atomic flag per vector type and
 * yield zero angles.
 */
#include <atomic>

#include "keel/math/angles.h"
#include "keel/math/internal/non_finite_report.h"
#include "keel/math/math_types.h"

namespace keel {

namespace {

// Just inside +-0.5: beyond them the quaternion's pitch is taken as exactly +-90.
constexpr float SouthPoleThreshold = -0.499999f;
constexpr float NorthPoleThreshold = 0.499999f;
constexpr float kDegreesPerRadian = 180.0f / Pi;

std::atomic<uint8> InvalidAnglesFromFloat3Reported{0};
std::atomic<uint8> InvalidAnglesFromFloat4Reported{0};

// arcsin(x) from the Abramowitz-Stegun 4.4.46 form: arccos(a) ~ sqrt(1 - a) P(a) on [0, 1].
float PolynomialArcSine(float x) {
  const float a = std::fabs(x);
  const float p =
      1.5707963268f +
      a * (-0.2145988016f +
           a * (0.0889789874f +
                a * (-0.0501743046f +
                     a * (0.0308918810f +
                          a * (-0.0170881256f + a * (0.0066700901f + a * -0.0012624911f))))));
  // The floor at 0 keeps the root real if x lands just outside [-1, 1].
  const float c = std::sqrt(std::fmax(1.0f - a, 0.0f)) * p;
  return x >= 0.0f ? 0.5f * Pi - c : c - 0.5f * Pi;
}

float NormalizeQuaternionRoll(float x) {
  float r = FloatModulo(x, 360.0f);
  if (r < 0.0f) r += 360.0f;
  if (r > 180.0f) r -= 360.0f;
  return r;
}

// directionCount only sets how many values are reported; the finiteness test reads x, y and z
// alone, so a non-finite w in a Float4 doesn't reject the direction. Reading three floats from
// &a.pitch relies on pitch, yaw and roll being adjacent.
EulerAngles OrientationAngles(float x, float y, float z, const float* direction,
                              int32 directionCount, std::atomic<uint8>* reported) {
  const EulerAngles a{ApproxAtan2(z, std::sqrt(x * x + y * y)) * kDegreesPerRadian,
                      ApproxAtan2(y, x) * kDegreesPerRadian, 0.0f};
  // The polynomial arctangent maps some NaN inputs to 0, so the direction is tested too.
  if (math_internal::AllFinite(&a.pitch, 3) &&
      math_internal::AllFinite(direction, 3)) {
    return a;
  }
  math_internal::ReportNonFinite(reported, u"A direction gave non-finite angles", direction,
                                 directionCount, &a.pitch, 3);
  return {0.0f, 0.0f, 0.0f};
}

// Combines a pitch and a yaw rotation with no roll. SP, CP, SY and CY belong to half angles here,
// unlike in FromEulerAngles.
Quaternion OrientationQuaternion(float x, float y, float z) {
  const float yaw = ApproxAtan2(y, x);
  const float pitch = ApproxAtan2(z, std::sqrt(x * x + y * y));
  float SP, CP, SY, CY;
  FastSinCos(pitch * 0.5f, &SP, &CP);
  FastSinCos(yaw * 0.5f, &SY, &CY);
  return {SP * SY, -SP * CY, CP * SY, CP * CY};
}

}  // namespace

Matrix44 Matrix44::FromEulerAngles(const EulerAngles& a) {
  float s[4];
  float c[4];
  SinCosOfAngles(a, Pi / 180.0f, s, c);
  const float SP = s[0], SY = s[1], SR = s[2];
  const float CP = c[0], CY = c[1], CR = c[2];
  return {{{CP * CY, CP * SY, SP, 0.0f},
           {SR * SP * CY - CR * SY, SR * SP * SY + CR * CY, -SR * CP, 0.0f},
           {-(CR * SP * CY + SR * SY), CY * SR - CR * SP * SY, CR * CP, 0.0f},
           {0.0f, 0.0f, 0.0f, 1.0f}}};
}

Quaternion Quaternion::FromMatrix(const Matrix44& m) {
  constexpr float tol = DegenerateEpsilon;
  for (int32 i = 0; i < 3; ++i) {
    if (std::fabs(m.m[i][0]) <= tol && std::fabs(m.m[i][1]) <= tol &&
        std::fabs(m.m[i][2]) <= tol) {
      return Identity();
    }
  }
  for (int32 i = 0; i < 3; ++i) {
    if (!KEEL_ENSURE_MSG(std::fabs(1.0f - m.Row3(i).LengthSquared()) <= tol,
                         "rotation matrix row is not unit length")) {
      return Identity();
    }
  }
  const float trace = m.m[0][0] + m.m[1][1] + m.m[2][2];
  Quaternion q;
  // A positive trace means w exceeds 0.5, so the other components can be divided by it without
  // losing precision. Identity has trace 3, r = 0.5 and w = 1.
  if (trace > 0.0f) {
    const float r = ReciprocalSqrtRefined(trace + 1.0f);
    const float t = 0.5f * r;
    q.w = 0.5f / r;
    q.x = (m.m[1][2] - m.m[2][1]) * t;
    q.y = (m.m[2][0] - m.m[0][2]) * t;
    q.z = (m.m[0][1] - m.m[1][0]) * t;
    return q;
  }
  // Otherwise the largest diagonal entry picks the largest of x, y and z, keeping the root away
  // from zero. A half turn about z has diagonal -1, -1, 1, so i = 2, r = 0.5, z = 1 and w = 0.
  int32 i = 0;
  if (m.m[1][1] > m.m[0][0]) i = 1;
  if (m.m[2][2] > m.m[i][i]) i = 2;
  constexpr int32 kNext[3] = {1, 2, 0};
  const int32 j = kNext[i];
  const int32 k = kNext[j];
  const float r = ReciprocalSqrtRefined(m.m[i][i] - m.m[j][j] - m.m[k][k] + 1.0f);
  const float t = 0.5f * r;
  float* xyz = &q.x;
  xyz[i] = 0.5f / r;
  q.w = (m.m[j][k] - m.m[k][j]) * t;
  xyz[j] = (m.m[i][j] + m.m[j][i]) * t;
  xyz[k] = (m.m[i][k] + m.m[k][i]) * t;
  return q;
}

EulerAngles EulerAngles::FromQuaternion(const Quaternion& q) {
  const float X = q.x, Y = q.y, Z = q.z, W = q.w;
  // For a unit quaternion s is half the sine of pitch, so the pole thresholds are reached at about
  // 89.9 degrees. There yaw and roll turn about the same axis, and roll is worked out from X, W
  // and the yaw already chosen.
  const float s = Z * X - W * Y;
  const float yaw = ApproxAtan2(2.0f * (W * Z + X * Y), 1.0f - 2.0f * (Y * Y + Z * Z)) *
                    kDegreesPerRadian;
  if (s < SouthPoleThreshold) {
    return {-90.0f, yaw,
            NormalizeQuaternionRoll(-yaw - 2.0f * ApproxAtan2(X, W) * kDegreesPerRadian)};
  }
  if (s > NorthPoleThreshold) {
    return {90.0f, yaw,
            NormalizeQuaternionRoll(yaw - 2.0f * ApproxAtan2(X, W) * kDegreesPerRadian)};
  }
  return {PolynomialArcSine(2.0f * s) * kDegreesPerRadian, yaw,
          ApproxAtan2(-2.0f * (W * X + Y * Z), 1.0f - 2.0f * (X * X + Y * Y)) *
              kDegreesPerRadian};
}

EulerAngles Quaternion::ToEulerAngles() const { return EulerAngles::FromQuaternion(*this); }

Float3 Quaternion::ToEulerVector() const { return ToEulerAngles().ToEulerVector(); }

EulerAngles Matrix44::ToEulerAngles() const {
  const float yaw = std::atan2(m[0][1], m[0][0]) * kDegreesPerRadian;
  const float pitch =
      std::atan2(m[0][2], std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1])) * kDegreesPerRadian;
  // Rebuilds the Y axis as it would be with no roll; for a rotation matrix, its dot products with
  // rows 2 and 1 are the sine and cosine of roll.
  const Float3 yawPitchY = FromEulerAngles({pitch, yaw, 0.0f}).Row3(1);
  const float roll =
      std::atan2(Dot(yawPitchY, Row3(2)), Dot(yawPitchY, Row3(1))) * kDegreesPerRadian;
  return {pitch, yaw, roll};
}

Float3 EulerAngles::RotateVector(const Float3& v) const {
  return Matrix44::FromEulerAngles(*this).ApplyToVector(v);
}

// The rows are orthonormal, so dotting with them multiplies by the transpose, which is the inverse
// rotation.
Float3 EulerAngles::UnrotateVector(const Float3& v) const {
  const Matrix44 r = Matrix44::FromEulerAngles(*this);
  return {Dot(r.Row3(0), v), Dot(r.Row3(1), v), Dot(r.Row3(2), v)};
}

// Rodrigues' formula; the axis must be unit length. A turn of 90 degrees about z takes (1, 0, 0)
// to (0, 1, 0).
Float3 Float3::RotateAngleAxis(float angleDegrees, const Float3& axis) const {
  float S, C;
  FastSinCos(angleDegrees * (Pi / 180.0f), &S, &C);
  const float X = axis.x, Y = axis.y, Z = axis.z;
  const float D = 1.0f - C;
  return {(X * X * D + C) * x + (X * Y * D - Z * S) * y + (Z * X * D + Y * S) * z,
          (X * Y * D + Z * S) * x + (Y * Y * D + C) * y + (Y * Z * D - X * S) * z,
          (Z * X * D - Y * S) * x + (Y * Z * D + X * S) * y + (Z * Z * D + C) * z};
}

Quaternion Float3::ToOrientationQuaternion() const { return OrientationQuaternion(x, y, z); }

Quaternion Float4::ToOrientationQuaternion() const { return OrientationQuaternion(x, y, z); }

EulerAngles Float3::ToOrientationAngles() const {
  return OrientationAngles(x, y, z, &x, 3, &InvalidAnglesFromFloat3Reported);
}

EulerAngles Float4::ToOrientationAngles() const {
  return OrientationAngles(x, y, z, &x, 4, &InvalidAnglesFromFloat4Reported);
}

}  // namespace keel
