/*
 * Converts between rotation-translation-scale transforms and 4 x 4 matrices, and expresses one
 * transform relative to another. Matrices use the row convention: rows 0 to 2 are the scaled axes
 * and row 3 is the translation, so the left factor of a product applies first. RelativeTo works on
 * the quaternions directly and hands mirrored scales to the matrix route, which chains
 * ScaledMatrix, Inverse and RemoveScaling. Degenerate input mostly yields an identity or a zero
 * scale instead of infinities, so callers get no failure signal.
 */
#include "keel/math/math_types.h"
#include "keel/math/vector_constants.h"

namespace keel {

QuatTransform QuatTransform::Identity() { return IdentityTransformConstant.ToTransform(); }

// The products below give a pure rotation only for a unit quaternion, hence the check. A quarter
// turn about z has zz = 1 and wz = 1, so with scale.x = 2 row 0 becomes (0, 2, 0): the x axis
// turned onto y, then stretched.
Matrix44 QuatTransform::ScaledMatrix() const {
  KEEL_CHECK_MSG(rotation.IsUnit(), "transform rotation is not unit length");
  const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
  const float x2 = x + x, y2 = y + y, z2 = z + z;
  const float xx = x * x2, yy = y * y2, zz = z * z2;
  const float xy = x * y2, xz = x * z2, yz = y * z2;
  const float wx = w * x2, wy = w * y2, wz = w * z2;
  return {{{(1.0f - (yy + zz)) * scale.x, (xy + wz) * scale.x, (xz - wy) * scale.x, 0.0f},
           {(xy - wz) * scale.y, (1.0f - (xx + zz)) * scale.y, (yz + wx) * scale.y, 0.0f},
           {(xz + wy) * scale.z, (yz - wx) * scale.z, (1.0f - (xx + yy)) * scale.z, 0.0f},
           {translation.x, translation.y, translation.z, 1.0f}}};
}

// The result is what must apply before other to give this transform. Without rotation, a
// translation of 5 and scale of 2 relative to a translation of 1 and scale of 4 give translation
// (5 - 1) / 4 = 1 and scale 0.5. A non-unit rotation in other gives the identity.
QuatTransform QuatTransform::RelativeTo(const QuatTransform& other) const {
  if (!other.rotation.IsUnit()) return Identity();
  // The smaller of the two values is negative as soon as either one is, so a mirror on either side
  // takes the matrix route.
  if (std::fmin(scale.x, other.scale.x) < 0.0f || std::fmin(scale.y, other.scale.y) < 0.0f ||
      std::fmin(scale.z, other.scale.z) < 0.0f) {
    return RelativeToViaMatrix(other);
  }
  const Quaternion inverse = other.rotation.Conjugate();
  const Float4 r = ReciprocalScaleOrZero(other.scale, NormalizeEpsilon);
  QuatTransform out;
  out.rotation = Quaternion::Multiply(inverse, rotation);
  // Other's steps are undone in reverse: translation first, then rotation, then scale. An axis
  // that other flattens to zero gets reciprocal 0 and so ends at 0.
  out.translation = ComponentProduct(
      Float4::FromFloat3(inverse.Rotate(translation.Xyz() - other.translation.Xyz())), r);
  out.scale = ComponentProduct(scale, r);
  return out;
}

// The result applies after this transform to give other. Its translation is computed last because
// it reads the new rotation and scale: with translation 1 and scale 4 here, and 5 and 2 in other,
// the scale is 0.5 and the translation 5 - 0.5 * 1 = 4.5.
QuatTransform QuatTransform::ReverseRelativeTo(const QuatTransform& other) const {
  QuatTransform out;
  out.scale = ComponentProduct(ReciprocalScaleOrZero(scale, ReciprocalTolerance), other.scale);
  out.rotation = Quaternion::Multiply(other.rotation, rotation.Conjugate());
  out.translation = Float4::FromFloat3(
      other.translation.Xyz() -
      ComponentProduct(out.rotation.Rotate(translation.Xyz()), out.scale.Xyz()));
  return out;
}

// ScaledMatrix checks both rotations, so a non-unit one fails here, where RelativeTo would return
// early for other.
QuatTransform QuatTransform::RelativeToViaMatrix(const QuatTransform& other) const {
  const Matrix44 ma = ScaledMatrix();
  const Matrix44 mb = other.ScaledMatrix();
  // The signed scale comes from the components, since row lengths in the product matrix would lose
  // the signs.
  const Float4 desiredScale =
      ComponentProduct(scale, ReciprocalScaleOrZero(other.scale, NormalizeEpsilon));
  Matrix44 m = Matrix44::Multiply(ma, mb.Inverse());
  m.RemoveScaling(NormalizeEpsilon);
  // Indexing from x relies on x, y and z lying next to each other in Float4.
  const float* desired = &desiredScale.x;
  for (int32 i = 0; i < 3; ++i) {
    // A mirrored axis is turned back so that the rows form a rotation, while the sign stays in the
    // scale. For scale.x = -1 against the identity, row 0 goes from (-1, 0, 0) to (1, 0, 0).
    if (desired[i] < 0.0f) m.SetRow(i, -m.Row3(i), m.m[i][3]);
  }
  QuatTransform out;
  out.rotation = Quaternion::FromMatrix(m).MakeUnit();
  out.translation = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
  out.scale = desiredScale;
  return out;
}

// In-place form of the quaternion route, without RelativeTo's unit check or its mirror branch. The
// values r and c are taken from other before the matching members change, so passing this same
// object still works from the old values.
void QuatTransform::MakeRelativeTo(const QuatTransform& other) {
  const Float4 r = ReciprocalScaleOrZero(other.scale, NormalizeEpsilon);
  scale = ComponentProduct(scale, r);
  const Quaternion c = other.rotation.Conjugate();
  translation = ComponentProduct(
      Float4::FromFloat3(c.Rotate(translation.Xyz() - other.translation.Xyz())), r);
  rotation = Quaternion::Multiply(c, rotation);
}

// Expands along column 0, sharing the six 2 x 2 minors of columns 2 and 3 among the four
// cofactors.
float Matrix44::Determinant() const {
  const float A = m[2][2] * m[3][3] - m[2][3] * m[3][2];
  const float B = m[1][2] * m[3][3] - m[1][3] * m[3][2];
  const float C = m[1][2] * m[2][3] - m[1][3] * m[2][2];
  const float D = m[0][2] * m[3][3] - m[0][3] * m[3][2];
  const float E = m[0][2] * m[2][3] - m[0][3] * m[2][2];
  const float F = m[0][2] * m[1][3] - m[0][3] * m[1][2];
  return m[0][0] * (m[1][1] * A - m[2][1] * B + m[3][1] * C) -
         m[1][0] * (m[0][1] * A - m[2][1] * D + m[3][1] * E) +
         m[2][0] * (m[0][1] * B - m[1][1] * D + m[3][1] * F) -
         m[3][0] * (m[0][1] * C - m[1][1] * E + m[2][1] * F);
}

// Falls back to the identity when the upper 3 x 3 block is near zero or the determinant is exactly
// zero or NaN; a tiny non-zero determinant is still divided by. For the diagonal (2, 4, 1, 1), s0
// = 8 and c5 = 1, so det = 8 and r.m[0][0] = 4 / 8 = 0.5.
Matrix44 Matrix44::Inverse() const {
  bool allSmall = true;
  for (int32 i = 0; i < 3; ++i) {
    for (int32 j = 0; j < 3; ++j) allSmall = allSmall && std::fabs(m[i][j]) <= NormalizeEpsilon;
  }
  if (allSmall) return Identity();
  // 2x2 minors of rows 0-1 (s) and rows 2-3 (c); the cofactors are built from them.
  const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
  const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
  const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
  const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
  const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
  const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
  const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
  const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
  const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
  const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
  const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
  const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
  const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (det == 0.0f || det != det) return Identity();
  const float k = 1.0f / det;
  Matrix44 r;
  r.m[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * k;
  r.m[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * k;
  r.m[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * k;
  r.m[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * k;
  r.m[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * k;
  r.m[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * k;
  r.m[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * k;
  r.m[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * k;
  r.m[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * k;
  r.m[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * k;
  r.m[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * k;
  r.m[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * k;
  r.m[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * k;
  r.m[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * k;
  r.m[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * k;
  r.m[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * k;
  return r;
}

// The tolerance is compared with the squared length. Shorter rows stay as they are, and the fourth
// column and row 3 are untouched.
void Matrix44::RemoveScaling(float tolerance) {
  for (int32 i = 0; i < 3; ++i) {
    const float s = Row3(i).LengthSquared();
    if (s - tolerance >= 0.0f) SetRow(i, Row3(i) * ReciprocalSqrtRefined(s), m[i][3]);
  }
}

QuatTransform Matrix44::ToQuatTransform() const {
  Matrix44 axes = *this;
  float scale[3];
  for (int32 i = 0; i < 3; ++i) {
    const float s = Row3(i).LengthSquared();
    if (s > NormalizeEpsilon) {
      scale[i] = std::sqrt(s);
      axes.SetRow(i, Row3(i) * (1.0f / scale[i]), m[i][3]);
    } else {
      scale[i] = 0.0f;
    }
  }
  // A rotation cannot hold a reflection, so its sign goes to x whichever axis was mirrored. The
  // diagonal (1, -1, 1) comes back as scale (-1, 1, 1) with a half turn about z.
  if (Determinant() < 0.0f) {
    axes.SetRow(0, -axes.Row3(0), axes.m[0][3]);
    scale[0] = -scale[0];
  }
  QuatTransform out;
  out.rotation = Quaternion::FromMatrix(axes).MakeUnit();
  out.translation = {m[3][0], m[3][1], m[3][2], 0.0f};
  out.scale = {scale[0], scale[1], scale[2], 0.0f};
  return out;
}

Matrix44 Matrix44::PivotRotation(const Quaternion& q, const Float3& origin) {
  Matrix44 r = FromEulerAngles(EulerAngles::FromQuaternion(q));
  const Float3 moved = r.ApplyToVector(origin);
  // The translation cancels what the rotation does to the pivot. A quarter turn about z moves (1,
  // 1, 0) to (-1, 1, 0), so row 3 becomes (2, 0, 0) and the pivot maps to itself.
  r.SetRow(3, origin - moved, 1.0f);
  return r;
}

}  // namespace keel
