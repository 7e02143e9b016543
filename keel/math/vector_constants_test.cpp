/*
 * Checks the constants as raw bits, as operands of SSE operations and as parts of the identity
 * transform. Bit comparison matters because some masks are NaN patterns when read as floats, and
 * because 0.0 and -0.0 compare equal as floats.
 */
#include "keel/math/vector_constants.h"

#include <gtest/gtest.h>

#include <cstring>

namespace keel {
namespace {

// The cast only relabels the register, so the stored lanes are the exact bits. A float comparison
// would reject a matching all-ones mask, since NaN never equals itself.
void ExpectLanes(const char* what, __m128 v, const VectorConstant& expected) {
  alignas(16) uint32 lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_castps_si128(v));
  EXPECT_EQ(std::memcmp(lanes, expected.lanes, 16), 0) << what;
}

TEST(VectorConstantsTest, LoadedVectorsHoldAllSixteenBytes) {
  const VectorConstant* constants[] = {&VectorZero, &VectorOne, &VectorSignBits, &VectorXyzMask,
                                       &VectorQuatProductSignZ, &VectorDegreesToRadians};
  for (const VectorConstant* c : constants) {
    // Load uses the aligned load instruction, which needs an address divisible by 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 16, 0u);
    ExpectLanes("load", c->Load(), *c);
  }
}

TEST(VectorConstantsTest, BroadcastsHoldFourEqualLanes) {
  const VectorConstant* broadcasts[] = {&VectorOne, &VectorHalf, &VectorSignBits, &Vector360,
                                        &VectorNormalizeEpsilon, &VectorNearlyEqualTolerance};
  for (const VectorConstant* c : broadcasts) {
    for (int32 i = 1; i < 4; ++i) EXPECT_EQ(c->lanes[i], c->lanes[0]) << i;
  }
  EXPECT_EQ(VectorNearlyEqualTolerance.Lane(2), NearlyEqualTolerance);
}

TEST(VectorConstantsTest, NamesThatShareAValueAreSeparateEqualObjects) {
  const struct {
    const VectorConstant* a;
    const VectorConstant* b;
  } pairs[] = {{&VectorIdentityRotation, &VectorUnitW}, {&VectorIdentityTranslation, &VectorZero}};
  for (const auto& p : pairs) {
    // Initializing one constant from another copies its bits into a new object, so the addresses
    // differ while the contents match.
    EXPECT_NE(p.a, p.b);
    EXPECT_EQ(std::memcmp(p.a, p.b, 16), 0);
    EXPECT_TRUE(*p.a == *p.b);
  }
  // Equality is by bits: a negative zero is not the zero vector.
  EXPECT_FALSE(VectorSignBits == VectorZero);
}

TEST(VectorConstantsTest, MasksSelectWhatTheirNamesSay) {
  // The setr form takes lanes in memory order, x first, matching VectorConstant. The -0.0 in z
  // shows whether each mask keeps, clears or flips a lone sign bit.
  const __m128 v = _mm_setr_ps(-1.5f, 2.0f, -0.0f, 7.0f);
  ExpectLanes("xyz", _mm_and_ps(v, VectorXyzMask.Load()), VectorConstant::FromFloats(-1.5f, 2.0f, -0.0f, 0.0f));
  ExpectLanes("w", _mm_and_ps(v, VectorWMask.Load()), VectorConstant::FromFloats(0.0f, 0.0f, 0.0f, 7.0f));
  ExpectLanes("abs", _mm_and_ps(v, VectorMagnitudeBits.Load()), VectorConstant::FromFloats(1.5f, 2.0f, 0.0f, 7.0f));
  ExpectLanes("negate", _mm_xor_ps(v, VectorSignBits.Load()), VectorConstant::FromFloats(1.5f, -2.0f, 0.0f, -7.0f));
}

TEST(VectorConstantsTest, ProductSignsGiveTheQuaternionProduct) {
  // a * b written with the three sign constants, beside the value type's own product.
  const Quaternion a{0.1f, -0.7f, 0.3f, 0.6f};
  const Quaternion b{-0.4f, 0.2f, 0.5f, -0.3f};
  // The aligned load needs b on a 16-byte boundary, with its four members in x, y, z, w order.
  const __m128 vb = _mm_load_ps(&b.x);
  // _MM_SHUFFLE lists the highest lane first, so (2, 3, 0, 1) puts y in lane 0, x in lane 1, w in
  // lane 2 and z in lane 3.
  const __m128 yxwz = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(2, 3, 0, 1));
  const __m128 zwxy = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(1, 0, 3, 2));
  const __m128 wzyx = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(0, 1, 2, 3));
  // Each step adds one component of a times a reordered b, with signs flipped by XOR. Lane 0
  // collects 0.6 * -0.4 + 0.1 * -0.3 + -0.7 * 0.5 - 0.3 * 0.2 = -0.68.
  __m128 r = _mm_mul_ps(_mm_set1_ps(a.w), vb);
  r = _mm_add_ps(r, _mm_xor_ps(_mm_mul_ps(_mm_set1_ps(a.x), wzyx), VectorQuatProductSignX.Load()));
  r = _mm_add_ps(r, _mm_xor_ps(_mm_mul_ps(_mm_set1_ps(a.y), zwxy), VectorQuatProductSignY.Load()));
  r = _mm_add_ps(r, _mm_xor_ps(_mm_mul_ps(_mm_set1_ps(a.z), yxwz), VectorQuatProductSignZ.Load()));
  alignas(16) float got[4];
  _mm_store_ps(got, r);
  const Quaternion expected = a * b;
  EXPECT_NEAR(got[0], expected.x, 1e-6f);
  EXPECT_NEAR(got[1], expected.y, 1e-6f);
  EXPECT_NEAR(got[2], expected.z, 1e-6f);
  EXPECT_NEAR(got[3], expected.w, 1e-6f);
}

TEST(VectorConstantsTest, IdentityTransformConstantIsTheIdentityTransform) {
  const QuatTransform fromConstant = IdentityTransformConstant.ToTransform();
  const QuatTransform identity = QuatTransform::Identity();
  EXPECT_EQ(std::memcmp(&fromConstant, &identity, sizeof(QuatTransform)), 0);
  // Identity() is built from the same constant, so moving a point is the part that tests the
  // values themselves.
  const Float3 p{3.0f, -2.0f, 5.0f};
  const Float3 moved = fromConstant.ApplyToPoint(p);
  EXPECT_FLOAT_EQ(moved.x, p.x);
  EXPECT_FLOAT_EQ(moved.y, p.y);
  EXPECT_FLOAT_EQ(moved.z, p.z);
}

TEST(VectorConstantsTest, AngleConversionsRoundTrip) {
  const float degrees[] = {-360.0f, -90.0f, 0.0f, 45.0f, 180.0f, 720.0f};
  for (float d : degrees) {
    const float radians = d * VectorDegreesToRadians.Lane(0);
    // Reading lane 0 for one factor and lane 3 for the other also covers the broadcast. The
    // tolerance leaves room for rounding at 720 degrees.
    EXPECT_NEAR(radians * VectorRadiansToDegrees.Lane(3), d, 1e-3f) << d;
  }
  EXPECT_FLOAT_EQ(180.0f * VectorDegreesToRadians.Lane(1), VectorPi.Lane(1));
}

}  // namespace
}  // namespace keel
