#include "keel/math/math_types.h"

namespace keel {

namespace {

constexpr Float3 kAxisX{1.0f, 0.0f, 0.0f};
constexpr Float3 kAxisZ{0.0f, 0.0f, 1.0f};

// The up direction used with a primary axis: X when the axis is (nearly) along Z.
Float3 UpFor(const Float3& unitAxis) {
  return std::fabs(unitAxis.z) >= UnitDotThreshold ? kAxisX : kAxisZ;
}

// The normalized primary axis and hint; a hint parallel to the axis is replaced.
void PrimaryAndHint(const Float3& primary, const Float3& hint, Float3& p, Float3& h) {
  p = NormalizeOrZero(primary);
  h = NormalizeOrZero(hint);
  if (std::fabs(std::fabs(Dot(p, h)) - 1.0f) <= NormalizeEpsilon) h = UpFor(p);
}

Matrix44 FromRows(const Float3& x, const Float3& y, const Float3& z) {
  return {{{x.x, x.y, x.z, 0.0f}, {y.x, y.y, y.z, 0.0f}, {z.x, z.y, z.z, 0.0f},
           {0.0f, 0.0f, 0.0f, 1.0f}}};
}

}  // namespace

Matrix44 Matrix44::BasisFromX(const Float3& v) {
  const Float3 x = NormalizeOrZero(v);
  const Float3 y = NormalizeOrZero(Cross(UpFor(x), x));
  return FromRows(x, y, Cross(x, y));
}

Matrix44 Matrix44::BasisFromY(const Float3& v) {
  const Float3 y = NormalizeOrZero(v);
  const Float3 z = NormalizeOrZero(Cross(UpFor(y), y));
  return FromRows(Cross(y, z), y, z);
}

Matrix44 Matrix44::BasisFromZ(const Float3& v) {
  const Float3 z = NormalizeOrZero(v);
  const Float3 x = NormalizeOrZero(Cross(UpFor(z), z));
  return FromRows(x, Cross(z, x), z);
}

Matrix44 Matrix44::BasisFromXY(const Float3& xAxis, const Float3& yHint) {
  Float3 x, h;
  PrimaryAndHint(xAxis, yHint, x, h);
  const Float3 z = NormalizeOrZero(Cross(x, h));
  return FromRows(x, Cross(z, x), z);
}

Matrix44 Matrix44::BasisFromXZ(const Float3& xAxis, const Float3& zHint) {
  Float3 x, h;
  PrimaryAndHint(xAxis, zHint, x, h);
  const Float3 y = NormalizeOrZero(Cross(h, x));
  return FromRows(x, y, Cross(x, y));
}

Matrix44 Matrix44::BasisFromYX(const Float3& yAxis, const Float3& xHint) {
  Float3 y, h;
  PrimaryAndHint(yAxis, xHint, y, h);
  const Float3 z = NormalizeOrZero(Cross(h, y));
  return FromRows(Cross(y, z), y, z);
}

Matrix44 Matrix44::BasisFromYZ(const Float3& yAxis, const Float3& zHint) {
  Float3 y, h;
  PrimaryAndHint(yAxis, zHint, y, h);
  const Float3 x = NormalizeOrZero(Cross(y, h));
  return FromRows(x, y, Cross(x, y));
}

Matrix44 Matrix44::BasisFromZX(const Float3& zAxis, const Float3& xHint) {
  Float3 z, h;
  PrimaryAndHint(zAxis, xHint, z, h);
  const Float3 y = NormalizeOrZero(Cross(z, h));
  return FromRows(Cross(y, z), y, z);
}

Matrix44 Matrix44::BasisFromZY(const Float3& zAxis, const Float3& yHint) {
  Float3 z, h;
  PrimaryAndHint(zAxis, yHint, z, h);
  const Float3 x = NormalizeOrZero(Cross(h, z));
  return FromRows(x, Cross(z, x), z);
}

}  // namespace keel
