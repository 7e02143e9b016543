/*
 * Turns values of the 15-bit generator into geometric samples by multiplying each draw by a scale
 * for the range it needs. Both cone functions draw an azimuth and then a polar angle, wrap the
 * polar angle into the cone and pass the two to a shared helper that tilts and spins the axis.
 * Changing the number or order of draws changes the samples that follow.
 */
#include "keel/math/random_points.h"

#include "keel/base/float_math.h"
#include "keel/base/random15.h"
#include "keel/math/color.h"

namespace keel {

namespace {

constexpr float kUnitScale = 1.0f / 32767.0f;
constexpr float kSignedScale = 2.0f / 32767.0f;
constexpr float kTurnRadiansScale = 2.0f * Pi / 32767.0f;
constexpr float kTurnDegreesScale = 360.0f / 32767.0f;
constexpr float kByteScale = 255.0f / 32767.0f;

float Draw(float scale) { return static_cast<float>(Random15() & 0x7fff) * scale; }

float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// d turned by polar degrees about the second axis of its frame, then by azimuth degrees about
// the first.
Float3 TurnInFrame(const Float3& d, float polarDegrees, float azimuthDegrees) {
  const Matrix44 frame = Matrix44::FromEulerAngles(d.ToOrientationAngles());
  const Float3 v = d.RotateAngleAxis(polarDegrees, frame.Row3(1));
  return NormalizeOrZero(v.RotateAngleAxis(azimuthDegrees, frame.Row3(0)));
}

}  // namespace

Float3 RandomPointInBox(const AxisBox& box) {
  // Folding the draws into the returned braces would hand the first one to x instead of z.
  const float z = Draw(kUnitScale);
  const float y = Draw(kUnitScale);
  const float x = Draw(kUnitScale);
  return {box.min.x + x * (box.max.x - box.min.x), box.min.y + y * (box.max.y - box.min.y),
          box.min.z + z * (box.max.z - box.min.z)};
}

Float2 RandomPointInDisk(float radius) {
  for (;;) {
    const float x = Draw(kSignedScale) - 1.0f;
    const float y = Draw(kSignedScale) - 1.0f;
    // About pi / 4 of the tries are kept, and scaling afterwards makes that rate the same for
    // every radius, zero included.
    if (x * x + y * y <= 1.0f) return {x * radius, y * radius};
  }
}

Float3 RandomDirectionInCone(const Float3& direction, float halfAngle) {
  if (!(halfAngle > 0.0f)) return NormalizeOrZero(direction);
  const float azimuth = Draw(kTurnDegreesScale);
  const float u = Clamp1(2.0f * Draw(kUnitScale) - 1.0f);
  // Wraps an angle of 0 to pi into the cone: with a half angle of 1, 2.5 becomes 0.5.
  const float polar = FloatModulo(std::acos(u), halfAngle);
  return TurnInFrame(direction, polar * (180.0f / Pi), azimuth);
}

Float3 RandomDirectionInEllipticCone(const Float3& direction, float horizontalHalfAngle,
                                     float verticalHalfAngle) {
  if (!(verticalHalfAngle > 0.0f) || !(horizontalHalfAngle > 0.0f)) {
    return NormalizeOrZero(direction);
  }
  const float theta = Draw(kTurnRadiansScale);
  const float u = Clamp1(2.0f * Draw(kUnitScale) - 1.0f);
  const float s = std::sin(theta) / horizontalHalfAngle;
  const float c = std::cos(theta) / verticalHalfAngle;
  // Radius of the ellipse at theta: the vertical half angle at theta 0, the horizontal one a
  // quarter turn on.
  const float limit = std::sqrt(1.0f / (s * s + c * c));
  const float polar = FloatModulo(std::acos(u), limit);
  return TurnInFrame(direction, polar * (180.0f / Pi), theta * (180.0f / Pi));
}

LinearRgba RandomHueColor() {
  // A draw of 16384 gives 127.5, cut to 127, so a hue of about 179.3 degrees.
  const int32 h8 = static_cast<int32>(Draw(kByteScale)) & 0xff;
  return HsvToLinear({h8 * (360.0f / 255.0f), 1.0f, 1.0f, 1.0f});
}

Bgra8 RandomHueColorBgra8() { return RandomHueColor().ToBgra8(true); }

}  // namespace keel
