/*
 * Checks the tables as load time left them, then the factorials and the Legendre closed forms. The
 * tables are read before the test calls the initializer itself, so a missing start-up run would
 * show. The polynomials are compared with values computed independently in double.
 */
#include "keel/math/spherical_harmonics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace keel {
namespace {

TEST(SphericalHarmonicsTest, TablesFilledAtLoad) {
  const int32 bands[9] = {0, 1, 1, 1, 2, 2, 2, 2, 2};
  const int32 orders[9] = {0, -1, 0, 1, -2, -1, 0, 1, 2};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(SHBandOfBasis[i], bands[i]);
    EXPECT_EQ(SHOrderOfBasis[i], orders[i]);
  }
  const double pi = 3.14159265358979323846;
  EXPECT_FLOAT_EQ(SHNormOfBasis[0], static_cast<float>(std::sqrt(1 / (4 * pi))));
  // The three norms agree because for m = +-1 the ratio 0! / 2! cancels the squared factor
  // sqrt(2).
  for (int i : {1, 2, 3}) {
    EXPECT_FLOAT_EQ(SHNormOfBasis[i], static_cast<float>(std::sqrt(3 / (4 * pi))));
  }
  EXPECT_FLOAT_EQ(SHNormOfBasis[6], static_cast<float>(std::sqrt(5 / (4 * pi))));
  EXPECT_FLOAT_EQ(SHNormOfBasis[8],
                  static_cast<float>(std::sqrt(5 / (4 * pi) / 24) * std::sqrt(2.0)));
  EXPECT_EQ(InitSphericalHarmonicsTables(), 0);
  EXPECT_EQ(Factorial(0), 1);
  EXPECT_EQ(Factorial(5), 120);
  // 12! is the largest factorial that fits in int32.
  EXPECT_EQ(Factorial(12), 479001600);
}

// The closed forms against the three-term recurrence in l.
TEST(SphericalHarmonicsTest, LegendreMatchesTheRecurrence) {
  EXPECT_EQ(AssociatedLegendre(1, 1, 1), 0.0f);
  EXPECT_EQ(AssociatedLegendre(2, 0, 1), 1.0f);
  EXPECT_EQ(AssociatedLegendre(3, 3, 0), -15.0f);
  // Band 6, an order above its band and a negative order each fall outside the accepted range.
  EXPECT_EQ(AssociatedLegendre(6, 0, 0.3f), 0.0f);
  EXPECT_EQ(AssociatedLegendre(2, 3, 0.3f), 0.0f);
  EXPECT_EQ(AssociatedLegendre(1, -1, 0.3f), 0.0f);
  for (float x : {-0.9f, -0.4f, 0.0f, 0.25f, 0.7f}) {
    const double w = std::sqrt(1.0 - double(x) * x);
    for (int m = 0; m <= 5; ++m) {
      // P_m^m = (-1)^m (2m - 1)!! w^m; P_{m+1}^m = x (2m + 1) P_m^m; then the recurrence.
      double pmm = 1;
      // For m = 2 the factors are -w and -3w, giving 3w^2.
      for (int k = 1; k <= m; ++k) pmm *= -(2 * k - 1) * w;
      // With previous at 0, the first pass of the recurrence yields P_{m+1}^m without a special
      // case.
      double previous = 0, current = pmm;
      for (int l = m; l <= 5; ++l) {
        // The tolerance grows with the value, as the forms reach magnitudes in the hundreds.
        EXPECT_NEAR(AssociatedLegendre(l, m, x), current, 1e-4 * (1 + std::fabs(current)))
            << l << " " << m << " " << x;
        const double next = ((2 * l + 1) * x * current - (l + m) * previous) / (l - m + 1);
        previous = current;
        current = next;
      }
    }
  }
}

}  // namespace
}  // namespace keel
