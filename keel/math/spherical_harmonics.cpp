/*
 * Fills the normalization tables of the nine basis functions during static initialization and
 * evaluates associated Legendre polynomials from closed forms. The table pass walks band and order
 * together and takes its factorials from the recursive helper. The polynomials use neither the
 * tables nor the factorials.
 */
#include "keel/math/spherical_harmonics.h"

#include <cmath>

#include "keel/math/math_types.h"

namespace keel {

// Zero until the dynamic initializer below has run, so static initializers in other source files
// cannot count on the values.
int32 SHBandOfBasis[9];
int32 SHOrderOfBasis[9];
float SHNormOfBasis[9];

namespace {

// The start-up initialiser's result, stored and never read.
int32 SphericalHarmonicsTablesResult = InitSphericalHarmonicsTables();

}  // namespace

int32 Factorial(int32 n) {
  // Ends the recursion and gives 0! = 1, which the norms need when |m| = l.
  if (n <= 0) return 1;
  // Unsigned arithmetic wraps as the 32-bit result is documented to, without overflow.
  return static_cast<int32>(static_cast<uint32>(n) * static_cast<uint32>(Factorial(n - 1)));
}

int32 InitSphericalHarmonicsTables() {
  constexpr double c1 = 1.0 / (4.0 * 3.14159265358979323846);
  const double c2 = std::sqrt(2.0);
  int32 l = 0, m = 0;
  for (int32 i = 0; i < 9; ++i) {
    SHBandOfBasis[i] = l;
    SHOrderOfBasis[i] = m;
    const int32 am = m < 0 ? -m : m;
    // The double c1 comes first, so the factorial ratio is not an integer division. For (2, 2) the
    // ratio is 0! / 4! = 1/24.
    double k = std::sqrt(c1 * (2 * l + 1) * Factorial(l - am) / Factorial(l + am));
    if (m != 0) k *= c2;
    SHNormOfBasis[i] = static_cast<float>(k);
    // After (1, 1), m becomes 2 and passes l, so the walk goes on at (2, -2).
    if (++m > l) {
      ++l;
      m = -l;
    }
  }
  return 0;
}

float AssociatedLegendre(int32 l, int32 m, float x) {
  if (!(m >= 0 && m <= l && l <= 5)) return 0.0f;
  const float x2 = x * x;
  const float s = 1.0f - x2;
  // w of the m = 1 forms is 0 near the poles, where 1 - x^2 may round below 0.
  const float w1 = std::fabs(s) <= DegenerateEpsilon ? 0.0f : std::sqrt(s);
  const float w = std::sqrt(s);
  // m is below 8, so each pair has its own key: (3, 2) is 26.
  switch (l * 8 + m) {
    case 0: return 1.0f;
    case 8: return x;
    // Odd orders carry the minus sign of the phase and an odd power of the root; even orders need
    // only powers of 1 - x^2.
    case 9: return -w1;
    case 16: return 1.5f * x2 - 0.5f;
    case 17: return -3.0f * x * w1;
    case 18: return 3.0f - 3.0f * x2;
    case 24: return x * (2.5f * x2 - 1.5f);
    case 25: return (-7.5f * x2 + 1.5f) * w1;
    case 26: return 15.0f * x - 15.0f * x * x2;
    case 27: return -15.0f * s * w;
    case 32: return ((35.0f * x2 - 30.0f) * x2 + 3.0f) / 8.0f;
    case 33: return -2.5f * (7.0f * x2 - 3.0f) * x * w1;
    case 34: return 7.5f * (7.0f * x2 - 1.0f) * s;
    case 35: return -105.0f * x * s * w;
    case 36: return 105.0f * (x2 - 1.0f) * (x2 - 1.0f);
    case 40: return ((63.0f * x2 - 70.0f) * x2 + 15.0f) * x / 8.0f;
    case 41: return -(15.0f / 8.0f) * ((21.0f * x2 - 14.0f) * x2 + 1.0f) * w1;
    case 42: return 52.5f * (3.0f * x2 - 1.0f) * x * s;
    case 43: return -52.5f * (9.0f * x2 - 1.0f) * s * w;
    case 44: return 945.0f * x * s * s;
    case 45: return -945.0f * s * s * w;
    default: return 0.0f;
  }
}

}  // namespace keel
