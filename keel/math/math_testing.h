// Test support for the math tests: near-equality of the value types with a message naming the
// component that differs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "keel/math/math_types.h"

namespace keel {

// Stops at the first component off by more than tolerance; the failure text shows that pair, then
// the whole of actual.
inline testing::AssertionResult NearFloats(const float* actual, const float* expected, int n,
                                           float tolerance) {
  for (int i = 0; i < n; ++i) {
    // The negated <= makes a NaN difference fail, where a plain > would let it pass. Equal
    // infinities fail too, since their difference is NaN.
    if (!(std::fabs(actual[i] - expected[i]) <= tolerance)) {
      testing::AssertionResult r = testing::AssertionFailure();
      r << "component " << i << ": " << actual[i] << " vs " << expected[i] << " (";
      for (int j = 0; j < n; ++j) r << (j ? ", " : "") << actual[j];
      return r << ")";
    }
  }
  return testing::AssertionSuccess();
}

// Like the other overloads, reads on from the address of the first member, so the components must
// stay adjacent and in this order.
inline testing::AssertionResult Near(const Float3& a, const Float3& e, float tol = 1e-5f) {
  return NearFloats(&a.x, &e.x, 3, tol);
}
inline testing::AssertionResult Near(const Float2& a, const Float2& e, float tol = 1e-5f) {
  return NearFloats(&a.x, &e.x, 2, tol);
}
inline testing::AssertionResult Near(const Float4& a, const Float4& e, float tol = 1e-5f) {
  return NearFloats(&a.x, &e.x, 4, tol);
}
// Signs count here: q against -q fails, which SameRotation accepts.
inline testing::AssertionResult Near(const Quaternion& a, const Quaternion& e,
                                     float tol = 1e-5f) {
  return NearFloats(&a.x, &e.x, 4, tol);
}
// Components 0, 1, 2 are pitch, yaw, roll. Nothing is wrapped, so 180 against -180 fails.
inline testing::AssertionResult Near(const EulerAngles& a, const EulerAngles& e,
                                     float tol = 1e-3f) {
  return NearFloats(&a.pitch, &e.pitch, 3, tol);
}
// Component i is row i / 4, column i % 4: 14 means m[3][2].
inline testing::AssertionResult Near(const Matrix44& a, const Matrix44& e, float tol = 1e-5f) {
  return NearFloats(&a.m[0][0], &e.m[0][0], 16, tol);
}
// The unit quaternion of a turn by radians about axis (any length).
inline Quaternion AboutAxis(Float3 axis, float radians) {
  axis = NormalizeOrZero(axis);
  // A quaternion holds the half angle: a turn by Pi about (0, 0, 2) gives s = 1 and about (0, 0,
  // 1, 0).
  const float s = std::sin(radians / 2);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2)};
}

// q and -q are the same rotation.
inline testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& e,
                                             float tol = 1e-5f) {
  if (NearFloats(&a.x, &e.x, 4, tol)) return testing::AssertionSuccess();
  const Quaternion n = -e;
  // When both signs fail, the message compares against -e, not e.
  return NearFloats(&a.x, &n.x, 4, tol);
}

}  // namespace keel
