// Rounding to whole numbers with an explicit rule for halves (away from zero, toward zero, to
// the even neighbour), for floats and doubles, and the snapping of fractions near one half.
#pragma once

namespace keel {

// The double tolerance of these rounding functions: a fraction this close to +-0.5 counts as
// exactly one half. (The number output decides halves on a double's exact value instead.)
inline constexpr double RoundingTolerance = 1e-9;

// whole + (+-0.5 when the fraction lies within tolerance of it, else the fraction); the half
// takes the sign of x.
float SnapHalfFraction(float x, float tolerance);
double SnapHalfFractionDouble(double x, double tolerance);

float RoundHalfAwayFromZero(float x);
double RoundHalfAwayFromZeroDouble(double x);
float RoundHalfTowardZero(float x);
double RoundHalfTowardZeroDouble(double x);
// Fractions within the tolerance of one half are snapped to it first.
float RoundHalfToEven(float x);
double RoundHalfToEvenDouble(double x);

}  // namespace keel
