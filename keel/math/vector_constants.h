// Named 16-byte vector constants of the math code: four 32-bit lanes, 16-byte aligned, fixed
// at compile time, with the identity transform made of three of them.
#pragma once

#include <immintrin.h>

#include <bit>

#include "keel/base/types.h"
#include "keel/math/math_types.h"

namespace keel {

// Lanes are x, y, z, w in memory order. A constant is plain data in the library's read-only
// image, so it holds its value before any start-up code runs and nothing can see it unfilled.
struct alignas(16) VectorConstant {
  uint32 lanes[4];

  static constexpr VectorConstant FromFloats(float x, float y, float z, float w) {
    return {{std::bit_cast<uint32>(x), std::bit_cast<uint32>(y), std::bit_cast<uint32>(z),
             std::bit_cast<uint32>(w)}};
  }
  static constexpr VectorConstant Broadcast(float v) { return FromFloats(v, v, v, v); }
  static constexpr VectorConstant FromBits(uint32 x, uint32 y, uint32 z, uint32 w) {
    return {{x, y, z, w}};
  }

  constexpr float Lane(int32 i) const { return std::bit_cast<float>(lanes[i]); }
  constexpr Float4 AsFloat4() const { return {Lane(0), Lane(1), Lane(2), Lane(3)}; }
  __m128 Load() const { return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes))); }

  // All 16 bytes, so -0.0 and 0.0 differ and equal NaN patterns are equal.
  friend constexpr bool operator==(const VectorConstant&, const VectorConstant&) = default;
};

static_assert(sizeof(VectorConstant) == 16 && alignof(VectorConstant) == 16);

inline constexpr VectorConstant VectorZero = VectorConstant::FromBits(0, 0, 0, 0);
inline constexpr VectorConstant VectorOne = VectorConstant::Broadcast(1.0f);
inline constexpr VectorConstant VectorNegativeOne = VectorConstant::Broadcast(-1.0f);
inline constexpr VectorConstant VectorHalf = VectorConstant::Broadcast(0.5f);
inline constexpr VectorConstant VectorTwo = VectorConstant::Broadcast(2.0f);

// Bit masks: the sign bit of every lane, every bit of x, y and z, and the w lane alone.
inline constexpr VectorConstant VectorSignBits = VectorConstant::Broadcast(-0.0f);
inline constexpr VectorConstant VectorMagnitudeBits =
    VectorConstant::FromBits(0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu);
inline constexpr VectorConstant VectorXyzMask = VectorConstant::FromBits(~0u, ~0u, ~0u, 0);
inline constexpr VectorConstant VectorWMask = VectorConstant::FromBits(0, 0, 0, ~0u);

// The sign flips of the quaternion product, one per lane of the left operand's x, y and z:
// -0.0 where the term is subtracted.
inline constexpr VectorConstant VectorQuatProductSignX = VectorConstant::FromFloats(0.0f, -0.0f, 0.0f, -0.0f);
inline constexpr VectorConstant VectorQuatProductSignY = VectorConstant::FromFloats(0.0f, 0.0f, -0.0f, -0.0f);
inline constexpr VectorConstant VectorQuatProductSignZ = VectorConstant::FromFloats(-0.0f, 0.0f, 0.0f, -0.0f);

// Unit axes; the w axis is also the identity rotation.
inline constexpr VectorConstant VectorUnitX = VectorConstant::FromFloats(1.0f, 0.0f, 0.0f, 0.0f);
inline constexpr VectorConstant VectorUnitY = VectorConstant::FromFloats(0.0f, 1.0f, 0.0f, 0.0f);
inline constexpr VectorConstant VectorUnitZ = VectorConstant::FromFloats(0.0f, 0.0f, 1.0f, 0.0f);
inline constexpr VectorConstant VectorUnitW = VectorConstant::FromFloats(0.0f, 0.0f, 0.0f, 1.0f);
inline constexpr VectorConstant VectorIdentityRotation = VectorUnitW;
inline constexpr VectorConstant VectorIdentityTranslation = VectorZero;
// A unit scale keeps w = 0, as every transform's scale does.
inline constexpr VectorConstant VectorIdentityScale = VectorConstant::FromFloats(1.0f, 1.0f, 1.0f, 0.0f);

// Angles: the wrap of the angle functions and the conversions between degrees and radians.
inline constexpr VectorConstant Vector180 = VectorConstant::Broadcast(180.0f);
inline constexpr VectorConstant Vector360 = VectorConstant::Broadcast(360.0f);
inline constexpr VectorConstant VectorPi = VectorConstant::Broadcast(Pi);
inline constexpr VectorConstant VectorTwoPi = VectorConstant::Broadcast(2.0f * Pi);
inline constexpr VectorConstant VectorHalfPi = VectorConstant::Broadcast(0.5f * Pi);
inline constexpr VectorConstant VectorDegreesToRadians = VectorConstant::Broadcast(Pi / 180.0f);
inline constexpr VectorConstant VectorRadiansToDegrees = VectorConstant::Broadcast(180.0f / Pi);

// The tolerances of the math value types, in every lane.
inline constexpr VectorConstant VectorNormalizeEpsilon = VectorConstant::Broadcast(NormalizeEpsilon);
inline constexpr VectorConstant VectorNearlyEqualTolerance = VectorConstant::Broadcast(NearlyEqualTolerance);
inline constexpr VectorConstant VectorLargeMagnitude = VectorConstant::Broadcast(LargeMagnitude);

// The identity transform as three vectors: rotation, translation, scale.
struct alignas(16) TransformConstant {
  VectorConstant rotation;
  VectorConstant translation;
  VectorConstant scale;

  QuatTransform ToTransform() const {
    const Float4 r = rotation.AsFloat4();
    return {{r.x, r.y, r.z, r.w}, translation.AsFloat4(), scale.AsFloat4()};
  }
};

inline constexpr TransformConstant IdentityTransformConstant = {
    VectorIdentityRotation, VectorIdentityTranslation, VectorIdentityScale};

}  // namespace keel
