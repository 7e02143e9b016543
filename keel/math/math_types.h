// The value types of 3D work (vectors, angle triples, quaternions, transforms, 4x4 matrices,
// boxes, spheres, planes, colours), the tolerances they share and their small inline operations.
#pragma once

#include <xmmintrin.h>

#include <cmath>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"

namespace keel {

class SerialStream;
class WideString;
struct Quaternion;
struct EulerAngles;
struct Matrix44;
struct QuatTransform;

// Conventions: 32-bit floats; angles in degrees; row vectors with the translation in row 3; a
// transform applies scale, then rotation, then translation; in a*b the rotation b applies first.
// Degenerate input gives a documented fallback; only broken preconditions are failed checks.

// A squared length below this counts as zero in every normalization; also the floor that keeps
// divisors away from zero.
inline constexpr float NormalizeEpsilon = 1e-8f;
// Below this an angle, a squared distance or a determinant-like term counts as degenerate.
inline constexpr float DegenerateEpsilon = 1e-5f;
// A quaternion is a unit quaternion when |1 - |q|^2| does not exceed this.
inline constexpr float NormalizedTolerance = 1e-3f;
// Per-component tolerance of the nearly-equal tests of quaternions and angle triples.
inline constexpr float NearlyEqualTolerance = 1e-4f;
// A cosine (or a unit vector's component) at or above this counts as parallel.
inline constexpr float UnitDotThreshold = 0.9999f;
// Tolerance of the scale reciprocals of the reverse relative and inverse box transforms.
inline constexpr float ReciprocalTolerance = 1e-8f;
// Above this an angle counts as huge; it also bounds the quotient a float remainder truncates
// (every float at or above 2^23 is an integer already).
inline constexpr float LargeMagnitude = 8388608.0f;
inline constexpr float Pi = 3.14159265358979323846f;

struct Float2 {
  float x, y;

  Float2 StepToward(const Float2& target, float deltaTime, float speed) const;
  Float2 StepTowardConstant(const Float2& target, float deltaTime, float speed) const;
  // The components as raw floats (byte-swapped when the stream asks).
  static bool SerializeRaw(Float2& v, SerialStream& stream);
};

struct Float3 {
  float x, y, z;

  float LengthSquared() const { return x * x + y * y + z * z; }
  float Length() const { return std::sqrt(LengthSquared()); }

  Float3 ReflectAcrossNormal(const Float3& normal) const;
  Float3 StepToward(const Float3& target, float deltaTime, float speed) const;
  Float3 StepTowardConstant(const Float3& target, float deltaTime, float speed) const;
  // Turns this unit direction toward a unit target by at most speed degrees per second.
  Float3 RotateNormalToward(const Float3& target, float deltaTime, float speed) const;
  // Rotated by angle degrees about a unit axis.
  Float3 RotateAngleAxis(float angleDegrees, const Float3& axis) const;
  // The orientation (pitch, yaw, roll 0) that points +X along this direction.
  Quaternion ToOrientationQuaternion() const;
  EulerAngles ToOrientationAngles() const;
  static bool SerializeRaw(Float3& v, SerialStream& stream);
};

struct alignas(16) Float4 {
  float x, y, z, w;

  Float3 Xyz() const { return {x, y, z}; }
  static Float4 FromFloat3(const Float3& v, float w = 0.0f) { return {v.x, v.y, v.z, w}; }
  Float4 StepToward(const Float4& target, float deltaTime, float speed) const;
  Quaternion ToOrientationQuaternion() const;
  EulerAngles ToOrientationAngles() const;
};

// Degrees. Pitch turns about Y (+X toward +Z), yaw about Z (+X toward +Y), roll about X
// (+Y toward -Z). An Euler vector is a Float3 holding (roll, pitch, yaw).
struct EulerAngles {
  float pitch, yaw, roll;

  // remainder = each angle in (-180, 180]; winding = angle - remainder.
  void SplitWinding(EulerAngles& winding, EulerAngles& remainder) const;
  // Each component moved into [-180, 180] by whole turns.
  void WrapInPlace();
  Quaternion ToQuaternion() const;
  static EulerAngles FromEulerVector(const Float3& v);
  Float3 ToEulerVector() const { return {roll, pitch, yaw}; }
  static EulerAngles FromQuaternion(const Quaternion& q);
  // The unit direction (cos pitch cos yaw, cos pitch sin yaw, sin pitch).
  Float3 Direction() const;
  Float3 RotateVector(const Float3& v) const;
  // The inverse rotation of a direction.
  Float3 UnrotateVector(const Float3& v) const;
  EulerAngles StepToward(const EulerAngles& target, float deltaTime, float speed) const;
  // speed in degrees per second.
  EulerAngles StepTowardConstant(const EulerAngles& target, float deltaTime, float speed) const;

  // One bit per angle, then one byte (or two) when the angle is not zero; whole turns wrap.
  static void SerializeCompressedByte(EulerAngles& a, SerialStream& stream);
  static void SerializeCompressedShort(EulerAngles& a, SerialStream& stream);
  // The two-byte form; *outSuccess = true.
  static bool SerializeCompact(EulerAngles& a, SerialStream& stream, void* unused,
                               bool* outSuccess);
};

// (x, y, z) the vector part, w the scalar part.
struct alignas(16) Quaternion {
  float x, y, z, w;

  static constexpr Quaternion Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
  Quaternion Conjugate() const { return {-x, -y, -z, w}; }
  float Dot(const Quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
  float SizeSquared() const { return Dot(*this); }

  // Unit length by the refined reciprocal square root; the identity below NormalizeEpsilon.
  Quaternion MakeUnit() const;
  bool IsUnit() const { return std::fabs(1.0f - SizeSquared()) <= NormalizedTolerance; }
  // Hamilton product: b applies first, then a.
  static Quaternion Multiply(const Quaternion& a, const Quaternion& b);
  // v rotated as q v q^-1; the inverse rotation uses the conjugate.
  Float3 Rotate(const Float3& v) const;
  Float3 Unrotate(const Float3& v) const { return Conjugate().Rotate(v); }

  // The unit quaternion of the rotation vector (x, y, z); w is not read.
  Quaternion ExpMap() const;
  // (axis * angle, 0).
  Quaternion LogMap() const;
  // Unnormalized blends; the no-flip form may take the long way.
  static Quaternion SlerpNoFlip(const Quaternion& q1, const Quaternion& q2, float t);
  static Quaternion SlerpShortest(const Quaternion& q1, const Quaternion& q2, float t);
  static Quaternion SquadShortest(const Quaternion& q1, const Quaternion& tangent1,
                                  const Quaternion& q2, const Quaternion& tangent2, float t);
  static Quaternion SquadNoFlip(const Quaternion& q1, const Quaternion& tangent1,
                                const Quaternion& q2, const Quaternion& tangent2, float t);
  // The tangent of current for SquadShortest; tension is accepted and not used.
  static Quaternion SquadTangent(const Quaternion& previous, const Quaternion& current,
                                 const Quaternion& next, float tension);
  Quaternion StepToward(const Quaternion& target, float deltaTime, float speed) const;
  // speed in radians per second.
  Quaternion StepTowardConstant(const Quaternion& target, float deltaTime, float speed) const;
  // A unit quaternion is required (fatal check).
  Matrix44 RotationMatrix() const;

  static Quaternion FromEulerVector(const Float3& v);
  // The rotation part of a matrix whose rows 0..2 are unit length; not normalized afterwards.
  static Quaternion FromMatrix(const Matrix44& m);
  EulerAngles ToEulerAngles() const;
  Float3 ToEulerVector() const;
  // The shortest rotation that turns a into b (unit vectors, or any length).
  static Quaternion FromUnitVectors(const Float3& a, const Float3& b);
  static Quaternion FromVectors(const Float3& a, const Float3& b);
  void ToSwingTwist(const Float3& twistAxis, Quaternion& swing, Quaternion& twist) const;
  // Radians in [-pi, pi] of the rotation about the axis.
  float TwistAngle(const Float3& axis) const;

  // Three floats of the unit quaternion with w >= 0; w is rebuilt when loading.
  static bool SerializeCompact(Quaternion& q, SerialStream& stream, void* unused,
                               bool* outSuccess);
};

struct alignas(16) Matrix44 {
  float m[4][4];

  static Matrix44 Identity();
  Float4 Row(int32 i) const { return {m[i][0], m[i][1], m[i][2], m[i][3]}; }
  Float3 Row3(int32 i) const { return {m[i][0], m[i][1], m[i][2]}; }
  void SetRow(int32 i, const Float3& v, float w) {
    m[i][0] = v.x;
    m[i][1] = v.y;
    m[i][2] = v.z;
    m[i][3] = w;
  }

  // Row-vector order: a applies first, then b.
  static Matrix44 Multiply(const Matrix44& a, const Matrix44& b);
  Float3 ApplyToPoint(const Float3& p) const;
  Float3 ApplyToVector(const Float3& v) const;
  Float4 Apply(const Float4& v) const;
  // The identity for a singular matrix.
  Matrix44 Inverse() const;
  float Determinant() const;
  // Rotates by q about origin.
  static Matrix44 PivotRotation(const Quaternion& q, const Float3& origin);
  static Matrix44 FromEulerAngles(const EulerAngles& a);
  Quaternion ToQuaternion() const { return Quaternion::FromMatrix(*this); }
  EulerAngles ToEulerAngles() const;
  QuatTransform ToQuatTransform() const;
  // Rows 0..2 made unit length when their squared length is at least tolerance.
  void RemoveScaling(float tolerance);

  // "[x y z w] " per row.
  WideString ToText() const;
  void LogText() const;

  // Orthonormal rotations with one axis given exactly and a second one (or a fixed up
  // direction) fixing the turn about it.
  static Matrix44 BasisFromX(const Float3& v);
  static Matrix44 BasisFromY(const Float3& v);
  static Matrix44 BasisFromZ(const Float3& v);
  static Matrix44 BasisFromXY(const Float3& x, const Float3& yHint);
  static Matrix44 BasisFromXZ(const Float3& x, const Float3& zHint);
  static Matrix44 BasisFromYX(const Float3& y, const Float3& xHint);
  static Matrix44 BasisFromYZ(const Float3& y, const Float3& zHint);
  static Matrix44 BasisFromZX(const Float3& z, const Float3& xHint);
  static Matrix44 BasisFromZY(const Float3& z, const Float3& yHint);
};

// p' = rotate(rotation, p * scale) + translation. translation and scale keep w = 0.
struct alignas(16) QuatTransform {
  Quaternion rotation;
  Float4 translation;
  Float4 scale;

  // The transform made from the shared identity constant (rotation, translation, scale).
  static QuatTransform Identity();
  Float3 ApplyToPoint(const Float3& p) const;
  Float3 ApplyToVector(const Float3& v) const;
  // Needs a unit rotation (fatal check).
  Matrix44 ScaledMatrix() const;

  // X with other after X equal to this.
  QuatTransform RelativeTo(const QuatTransform& other) const;
  // Y with Y after this equal to other.
  QuatTransform ReverseRelativeTo(const QuatTransform& other) const;
  QuatTransform RelativeToViaMatrix(const QuatTransform& other) const;
  // RelativeTo in place, without its checks and its matrix path.
  void MakeRelativeTo(const QuatTransform& other);

  // "x, y, z | pitch, yaw, roll | x, y, z" (translation, angles, scale); ParseText leaves out
  // unchanged unless all three parts read.
  static bool ParseText(QuatTransform& out, const WideString& text);
  WideString ToText() const;
  WideString ToDebugText() const;
  // Whether matrix describes this transform (q and -q alike); logs the parts that differ.
  bool DebugEqualsMatrix(const Matrix44& matrix) const;
  void LogText() const;
};

struct AxisBox {
  Float3 min, max;
  uint8 valid;

  static AxisBox Invalid() { return {{0, 0, 0}, {0, 0, 0}, 0}; }
  void Add(const Float3& p) {
    if (!valid) {
      min = max = p;
      valid = 1;
      return;
    }
    min = {std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z)};
    max = {std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z)};
  }

  // An invalid box passes through as the invalid box.
  AxisBox TransformByMatrix(const Matrix44& m) const;
  // Needs a unit rotation (fatal check), even for an invalid box.
  AxisBox TransformByTransform(const QuatTransform& t) const;
  // The box of the eight corners carried back through t (always valid).
  AxisBox InverseTransformBy(const QuatTransform& t) const;
  // The box of the eight corners after the perspective divide (always valid).
  AxisBox TransformByProjection(const Matrix44& m) const;
  // Touching boxes overlap; disjoint ones give the invalid box.
  AxisBox Overlap(const AxisBox& other) const;
  // Sweeps the box grown by extent along start..end: the first touch (location, face normal,
  // time in [0, 1]); a start inside gives time 0 and normal (0, 0, 1).
  bool SegmentWithExtentHit(const Float3& start, const Float3& end, const Float3& extent,
                            Float3& location, Float3& normal, float& time) const;
  static AxisBox FromPoints(const Float3* points, int32 count);
  static AxisBox FromArray(const GrowableArray<Float3>& points);
};

struct AxisBox2D {
  Float2 min, max;
  uint8 valid;

  void Add(const Float2& p);
  static AxisBox2D FromPoints(const Float2* points, int32 count);
  static AxisBox2D FromArray(const GrowableArray<Float2>& points);
};

struct SphereBounds {
  Float3 center;
  float radius;

  // The radius grows by a bound of the most m lengthens a vector, so the result encloses the
  // image for any m (exactly the largest scale for a scaled rotation).
  SphereBounds TransformByMatrix(const Matrix44& m) const;
  SphereBounds TransformByTransform(const QuatTransform& t) const;
  // Centered on the points' box; the zero sphere for no points.
  static SphereBounds FromPoints(const Float3* points, int32 count);
  // Grows this sphere to enclose other.
  SphereBounds& Merge(const SphereBounds& other);
  // In single precision, the radius cubed as r * r * (r * 4pi/3).
  float Volume() const { return radius * radius * (radius * (4.0f * Pi / 3.0f)); }
};

// Box half-sizes around origin plus an enclosing sphere radius.
struct BoxAndSphere {
  Float3 origin;
  Float3 boxExtent;
  float sphereRadius;

  // The radius grows as SphereBounds' does, and never beyond the new extent.
  BoxAndSphere TransformByMatrix(const Matrix44& m) const;
  BoxAndSphere TransformByTransform(const QuatTransform& t) const;
};

// A point p lies on the plane when dot(normal, p) = w.
struct Plane4 {
  float x, y, z, w;

  Float3 Normal() const { return {x, y, z}; }
  // -1 behind, 0 crossing, 1 in front.
  int32 ClassifyBox(const AxisBox& box) const;
  bool IntersectsBox(const AxisBox& box) const { return ClassifyBox(box) == 0; }
};

struct Bgra8;

struct LinearRgba {
  float r, g, b, a;

  // r, g, b through ByteToLinearTable (the sRGB curve) or ByteToLinearTableAlt; alpha / 255.
  static LinearRgba FromBgra8(const Bgra8& c);
  static LinearRgba FromBgra8AltCurve(const Bgra8& c);
  // Each channel clamped to [0, 1] (NaN to 0), r, g, b sRGB-encoded when asked, then floored.
  Bgra8 ToBgra8(bool srgb) const;
  // Channels above 1 are carried by scale: this / scale fits the bytes (sRGB-encoded).
  void ToScaledBgra8(Bgra8& out, float& scale) const;
  // Shared-exponent bytes in Bgra8 memory order: blue, green, red mantissas, exponent + 128.
  static LinearRgba FromRgbe(const Bgra8& rgbe);
  Bgra8 ToRgbe() const;
  // Blends toward (luminance, luminance, luminance, 0) by amount.
  LinearRgba Desaturate(float amount) const;
  static LinearRgba FromFloat4(const Float4& v) { return {v.x, v.y, v.z, v.w}; }
  static LinearRgba FromFloat3(const Float3& v) { return {v.x, v.y, v.z, 1.0f}; }
};

// Bytes in memory order b, g, r, a.
struct Bgra8 {
  uint8 b, g, r, a;

  // "#rgb", "rrggbb" or "#rrggbbaa" ('#' optional, other units read as 0); any other length
  // gives four zero bytes.
  static Bgra8 FromHex(const WideString& text);
};

// ---- inline operations ---------------------------------------------------------------------

inline Float2 operator+(const Float2& a, const Float2& b) { return {a.x + b.x, a.y + b.y}; }
inline Float2 operator-(const Float2& a, const Float2& b) { return {a.x - b.x, a.y - b.y}; }
inline Float2 operator*(const Float2& a, float s) { return {a.x * s, a.y * s}; }
inline float Dot(const Float2& a, const Float2& b) { return a.x * b.x + a.y * b.y; }

inline Float3 operator+(const Float3& a, const Float3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Float3 operator-(const Float3& a, const Float3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Float3 operator-(const Float3& a) { return {-a.x, -a.y, -a.z}; }
inline Float3 operator*(const Float3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Float3 operator*(float s, const Float3& a) { return {a.x * s, a.y * s, a.z * s}; }
inline bool operator==(const Float3& a, const Float3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline float Dot(const Float3& a, const Float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Float3 Cross(const Float3& a, const Float3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Float3 ComponentProduct(const Float3& a, const Float3& b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z};
}

inline Float4 operator+(const Float4& a, const Float4& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Float4 operator-(const Float4& a, const Float4& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Float4 operator*(const Float4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

inline Quaternion operator+(const Quaternion& a, const Quaternion& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Quaternion operator-(const Quaternion& a, const Quaternion& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Quaternion operator-(const Quaternion& a) { return {-a.x, -a.y, -a.z, -a.w}; }
inline Quaternion operator*(const Quaternion& a, float s) {
  return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline Quaternion operator*(const Quaternion& a, const Quaternion& b) {
  return Quaternion::Multiply(a, b);
}

// The hardware estimate of 1/sqrt(s) refined by two Newton steps.
inline float ReciprocalSqrtRefined(float s) {
  float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
  r = r + r * (0.5f - 0.5f * s * r * r);
  r = r + r * (0.5f - 0.5f * s * r * r);
  return r;
}

// Unit length, or the zero vector below NormalizeEpsilon. Exact unit vectors (and vectors with
// a NaN length) come back unchanged.
inline Float3 NormalizeOrZero(const Float3& v) {
  const float s = v.LengthSquared();
  if (s == 1.0f || s != s) return v;
  if (s >= NormalizeEpsilon) return v * ReciprocalSqrtRefined(s);
  return {0.0f, 0.0f, 0.0f};
}

// Per lane 1/s (estimate plus two Newton steps); 0 where |s| <= tolerance; w cleared.
inline Float4 ReciprocalScaleOrZero(const Float4& s, float tolerance) {
  const __m128 v = _mm_load_ps(&s.x);
  __m128 r = _mm_rcp_ps(v);
  r = _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(v, _mm_mul_ps(r, r)));
  r = _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(v, _mm_mul_ps(r, r)));
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
  const __m128 keep = _mm_cmpgt_ps(magnitude, _mm_set1_ps(tolerance));
  const __m128 xyzMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  Float4 out;
  _mm_store_ps(&out.x, _mm_and_ps(r, _mm_and_ps(keep, xyzMask)));
  return out;
}

inline Float4 ComponentProduct(const Float4& a, const Float4& b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}

inline Quaternion Quaternion::MakeUnit() const {
  const __m128 q = _mm_load_ps(&x);
  __m128 s = _mm_mul_ps(q, q);
  // Two permute-and-add steps put the sum in every lane.
  s = _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 3, 0, 1)));
  s = _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2)));
  if (!(_mm_cvtss_f32(s) >= NormalizeEpsilon)) return Identity();
  __m128 r = _mm_rsqrt_ps(s);
  const __m128 half = _mm_set1_ps(0.5f);
  r = _mm_add_ps(r, _mm_mul_ps(r, _mm_sub_ps(half, _mm_mul_ps(_mm_mul_ps(half, s),
                                                               _mm_mul_ps(r, r)))));
  r = _mm_add_ps(r, _mm_mul_ps(r, _mm_sub_ps(half, _mm_mul_ps(_mm_mul_ps(half, s),
                                                               _mm_mul_ps(r, r)))));
  Quaternion out;
  _mm_store_ps(&out.x, _mm_mul_ps(q, r));
  return out;
}

inline Quaternion Quaternion::Multiply(const Quaternion& a, const Quaternion& b) {
  const __m128 vb = _mm_load_ps(&b.x);
  const __m128 va = _mm_load_ps(&a.x);
  const __m128 ax = _mm_shuffle_ps(va, va, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128 ay = _mm_shuffle_ps(va, va, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128 az = _mm_shuffle_ps(va, va, _MM_SHUFFLE(2, 2, 2, 2));
  const __m128 aw = _mm_shuffle_ps(va, va, _MM_SHUFFLE(3, 3, 3, 3));
  // Sign vectors of the Hamilton product, lanes (x, y, z, w).
  const __m128 signX = _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f);  // (+, -, +, -)
  const __m128 signY = _mm_set_ps(-0.0f, -0.0f, 0.0f, 0.0f);  // (+, +, -, -)
  const __m128 signZ = _mm_set_ps(-0.0f, 0.0f, 0.0f, -0.0f);  // (-, +, +, -)
  __m128 r = _mm_mul_ps(aw, vb);
  r = _mm_add_ps(r, _mm_mul_ps(ax, _mm_xor_ps(_mm_shuffle_ps(vb, vb, _MM_SHUFFLE(0, 1, 2, 3)),
                                              signX)));
  r = _mm_add_ps(r, _mm_mul_ps(ay, _mm_xor_ps(_mm_shuffle_ps(vb, vb, _MM_SHUFFLE(1, 0, 3, 2)),
                                              signY)));
  r = _mm_add_ps(r, _mm_mul_ps(az, _mm_xor_ps(_mm_shuffle_ps(vb, vb, _MM_SHUFFLE(2, 3, 0, 1)),
                                              signZ)));
  Quaternion out;
  _mm_store_ps(&out.x, r);
  return out;
}

inline Float3 Quaternion::Rotate(const Float3& v) const {
  const Float3 q{x, y, z};
  const Float3 t = Cross(q, v) * 2.0f;
  return v + t * w + Cross(q, t);
}

inline Float3 QuatTransform::ApplyToPoint(const Float3& p) const {
  return rotation.Rotate(ComponentProduct(p, scale.Xyz())) + translation.Xyz();
}

inline Float3 QuatTransform::ApplyToVector(const Float3& v) const {
  return rotation.Rotate(ComponentProduct(v, scale.Xyz()));
}

inline Matrix44 Matrix44::Identity() {
  return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

inline Matrix44 Matrix44::Multiply(const Matrix44& a, const Matrix44& b) {
  const __m128 b0 = _mm_load_ps(b.m[0]);
  const __m128 b1 = _mm_load_ps(b.m[1]);
  const __m128 b2 = _mm_load_ps(b.m[2]);
  const __m128 b3 = _mm_load_ps(b.m[3]);
  Matrix44 out;
  for (int32 i = 0; i < 4; ++i) {
    const __m128 row = _mm_load_ps(a.m[i]);
    __m128 r = _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(0, 0, 0, 0)), b0);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(1, 1, 1, 1)), b1));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(2, 2, 2, 2)), b2));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(3, 3, 3, 3)), b3));
    _mm_store_ps(out.m[i], r);
  }
  return out;
}

inline Float4 Matrix44::Apply(const Float4& v) const {
  __m128 r = _mm_mul_ps(_mm_set1_ps(v.x), _mm_load_ps(m[0]));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.y), _mm_load_ps(m[1])));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.z), _mm_load_ps(m[2])));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.w), _mm_load_ps(m[3])));
  Float4 out;
  _mm_store_ps(&out.x, r);
  return out;
}

inline Float3 Matrix44::ApplyToPoint(const Float3& p) const {
  // Written per component: with a Float3 in and out this lets the compiler vectorize across
  // points, which beats one four-lane product and the lane extraction it needs.
  return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
          p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

inline Float3 Matrix44::ApplyToVector(const Float3& v) const {
  return Row3(0) * v.x + Row3(1) * v.y + Row3(2) * v.z;
}

}  // namespace keel
