/*
 * Builds and repairs coordinate frames and splits rotations. The two rotation builders normalize
 * the quaternion (cross product, 1 + cosine), scaled by the lengths when the inputs are not unit,
 * and switch to a half turn for opposite vectors, where that quaternion vanishes. The twist
 * functions measure a rotation's share about one unit axis.
 */
#include "keel/math/frames.h"

#include "keel/base/float_math.h"

namespace keel {

namespace {

// w of the unnormalized rotation below which the two vectors count as opposite.
constexpr float OppositeVectorsThreshold = 1e-6f;
// A squared length below which an orthogonalized axis counts as vanished.
constexpr float AxisDegenerateThreshold = 1e-8f;

Float3 UnitWhenLong(const Float3& v) {
  const float s = v.LengthSquared();
  return s > NormalizeEpsilon ? v * ReciprocalSqrtRefined(s) : v;
}

// The axis (-z, 0, x) or (0, -z, y) is perpendicular to a, and keeping the larger of x and y holds
// it away from zero length.
Quaternion HalfTurnAbout(const Float3& a) {
  return std::fabs(a.x) > std::fabs(a.y) ? Quaternion{-a.z, 0.0f, a.x, 0.0f}
                                         : Quaternion{0.0f, -a.z, a.y, 0.0f};
}

}  // namespace

void PerpendicularAxes(const Float3& n, Float3& axis1, Float3& axis2) {
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  // The start axis must not be parallel to n: n = (0, 0, 1) starts from (1, 0, 0) and gives axis2
  // = (0, -1, 0).
  const Float3 start = az > ax && az > ay ? Float3{1.0f, 0.0f, 0.0f} : Float3{0.0f, 0.0f, 1.0f};
  axis1 = NormalizeOrZero(start - n * Dot(n, start));
  axis2 = Cross(axis1, n);
}

Quaternion Quaternion::FromUnitVectors(const Float3& a, const Float3& b) {
  const float w = keel::Dot(a, b) + 1.0f;
  if (w >= OppositeVectorsThreshold) {
    const Float3 c = Cross(a, b);
    return Quaternion{c.x, c.y, c.z, w}.MakeUnit();
  }
  return HalfTurnAbout(a).MakeUnit();
}

Quaternion Quaternion::FromVectors(const Float3& a, const Float3& b) {
  const float length = std::sqrt(a.LengthSquared() * b.LengthSquared());
  const float w = length + keel::Dot(a, b);
  // w grows with both lengths, so the threshold is scaled by them too.
  if (w >= length * OppositeVectorsThreshold) {
    const Float3 c = Cross(a, b);
    return Quaternion{c.x, c.y, c.z, w}.MakeUnit();
  }
  return HalfTurnAbout(a).MakeUnit();
}

void OrthogonalizeAgainst(Float3& x, Float3& y, Float3& z) {
  const float zz = Dot(z, z);
  // A zero z has no direction to remove; dividing by its length would turn x and y into NaN.
  if (zz >= NormalizeEpsilon) {
    x = x - z * (Dot(x, z) / zz);
    y = y - z * (Dot(y, z) / zz);
  }
  // Rebuilding follows both projections, so the y used here has already lost its part along z.
  if (x.LengthSquared() < AxisDegenerateThreshold) x = Cross(y, z);
  if (y.LengthSquared() < AxisDegenerateThreshold) y = Cross(x, z);
  x = UnitWhenLong(x);
  y = UnitWhenLong(y);
  z = UnitWhenLong(z);
}

void Quaternion::ToSwingTwist(const Float3& twistAxis, Quaternion& swing,
                              Quaternion& twist) const {
  const float e = x * twistAxis.x + y * twistAxis.y + z * twistAxis.z;
  const Quaternion p{twistAxis.x * e, twistAxis.y * e, twistAxis.z * e, w};
  // A half turn about an axis perpendicular to twistAxis leaves p zero, with nothing to normalize.
  twist = p.SizeSquared() != 0.0f ? p.MakeUnit() : Identity();
  swing = Multiply(*this, twist.Conjugate());
}

float Quaternion::TwistAngle(const Float3& axis) const {
  // Doubling can pass Pi: 135 degrees becomes 270, which wraps to -90.
  float a = 2.0f * ApproxAtan2(x * axis.x + y * axis.y + z * axis.z, w);
  while (a > Pi) a -= 2.0f * Pi;
  while (a < -Pi) a += 2.0f * Pi;
  return a;
}

}  // namespace keel
