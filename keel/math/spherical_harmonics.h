// Support for real spherical harmonics up to band 2: the band, order and normalization of
// each of the nine basis functions, the factorial behind them, and the associated Legendre
// polynomials of bands 0 to 5.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Basis index i = 0..8 in the order (l, m) = (0, 0), (1, -1), (1, 0), (1, 1), (2, -2) ... (2, 2).
extern int32 SHBandOfBasis[9];
extern int32 SHOrderOfBasis[9];
extern float SHNormOfBasis[9];

// Fills the three tables (done once at load); returns 0.
int32 InitSphericalHarmonicsTables();
// n! for n >= 0 (wraps past 12!); 1 for negative n.
int32 Factorial(int32 n);
// P_l^m(x) with the Condon-Shortley phase for 0 <= m <= l <= 5; 0 for any other (l, m).
float AssociatedLegendre(int32 l, int32 m, float x);

}  // namespace keel
