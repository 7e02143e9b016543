#include "keel/math/sobol.h"

#include <gtest/gtest.h>

#include <set>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

TEST(SobolTest, OneDimensionStratifiesAndStepsMatchEvaluation) {
  for (int32 d = 0; d < 16; ++d) {
    EXPECT_EQ(SobolEvaluate1D(0, d, 0), 0.0f);
    EXPECT_EQ(SobolEvaluate1D(0, d, 0x1C00000), 0xC00000 / 16777216.0f);
    // The first 2^k values fall one into each interval of width 2^-k.
    std::set<int> cells;
    for (int32 i = 0; i < 256; ++i) cells.insert(static_cast<int>(SobolEvaluate1D(i, d, 0) * 256));
    EXPECT_EQ(cells.size(), 256u) << d;
    for (int32 seed : {0, 12345, -7}) {
      float x = SobolEvaluate1D(0, d, seed);
      for (int32 i = 1; i < 300; ++i) {
        x = SobolNext1D(i, d, x);
        ASSERT_EQ(x, SobolEvaluate1D(i, d, seed)) << d << " " << i;
      }
    }
  }
  EXPECT_EQ(SobolNext1D(0, 99, 0.25f), 0.25f);  // index 0 is not range-checked
  ScopedCheckThrows checks;
  EXPECT_THROW(SobolEvaluate1D(1, 16, 0), CheckFailedError);
  EXPECT_THROW(SobolNext1D(1, -1, 0), CheckFailedError);
}

TEST(SobolTest, TwoDimensionsStratifyTheGridAndPair) {
  // Without cell bits the first 16 points take one cell each of a 4 x 4 grid.
  std::set<int> cells;
  for (int32 i = 0; i < 16; ++i) {
    const Float2 p = SobolEvaluate2D(i, 0, {0, 0}, {0, 0});
    cells.insert(static_cast<int>(p.x * 4) * 4 + static_cast<int>(p.y * 4));
  }
  EXPECT_EQ(cells.size(), 16u);
  for (int32 n : {0, 3, 15}) {
    for (const Int2 cell : {Int2{0, 0}, Int2{5, 2}}) {
      const Int2 seed{77, 1234567};
      Float2 p = SobolEvaluate2D(0, n, cell, seed);
      // Only 32 - 2n index bits exist; the steps pair with the evaluation within them.
      const int32 usable = 32 - 2 * n >= 6 ? 64 : 1 << (32 - 2 * n);
      for (int32 i = 1; i < usable; ++i) {
        p = SobolNext2D(i, n, p);
        const Float2 e = SobolEvaluate2D(i, n, cell, seed);
        ASSERT_EQ(p.x, e.x) << n << " " << i;
        ASSERT_EQ(p.y, e.y) << n << " " << i;
        ASSERT_GE(e.x, 0.0f);
        ASSERT_LT(e.y, 1.0f);
      }
    }
  }
  // With 15 cell bits two index bits remain: four distinct samples, then repeats.
  std::set<std::pair<float, float>> samples;
  for (int32 i = 0; i < 64; ++i) {
    const Float2 p = SobolEvaluate2D(i, 15, {3, 9}, {0, 0});
    samples.insert({p.x, p.y});
  }
  EXPECT_EQ(samples.size(), 4u);
  ScopedCheckThrows checks;
  EXPECT_THROW(SobolEvaluate2D(0, 16, {0, 0}, {0, 0}), CheckFailedError);
}

TEST(SobolTest, ThreeDimensionsPairAndLimitCellBits) {
  for (int32 n : {0, 2, 10}) {
    const Int3 cell{1, 2, 3}, seed{9, 99, 999};
    Float3 p = SobolEvaluate3D(0, n, cell, seed);
    const int32 usable = 32 - 3 * n >= 6 ? 64 : 1 << (32 - 3 * n);
    for (int32 i = 1; i < usable; ++i) {
      p = SobolNext3D(i, n, p);
      const Float3 e = SobolEvaluate3D(i, n, cell, seed);
      ASSERT_EQ(p.x, e.x);
      ASSERT_EQ(p.y, e.y);
      ASSERT_EQ(p.z, e.z);
    }
  }
  std::set<float> xs;
  for (int32 i = 0; i < 32; ++i) xs.insert(SobolEvaluate3D(i, 10, {0, 0, 0}, {0, 0, 0}).x);
  EXPECT_EQ(xs.size(), 4u);
  ScopedCheckThrows checks;
  EXPECT_THROW(SobolEvaluate3D(0, 11, {0, 0, 0}, {0, 0, 0}), CheckFailedError);
  EXPECT_THROW(SobolNext3D(1, 11, {0, 0, 0}), CheckFailedError);
}

}  // namespace
}  // namespace keel
