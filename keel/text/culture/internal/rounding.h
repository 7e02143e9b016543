// Rounding of doubles to whole numbers as the number output needs it: halves snapped within a
// small tolerance, then rounded to even, away from zero or toward zero.
#pragma once

namespace keel::internal {

// The tolerance within which a fraction counts as exactly one half.
inline constexpr double kRoundingTolerance = 1.0e-8;

// A fractional part within tolerance of +0.5 (for values at or above 0) or -0.5 (below 0)
// becomes exactly that half; otherwise the value is returned unchanged.
double SnapToHalf(double value, double tolerance);
double RoundHalfAwayFromZeroDouble(double value);
double RoundHalfTowardZeroDouble(double value);
// Snaps first; ties go to the even neighbour. Values outside the signed 64-bit range are
// returned unchanged.
double RoundHalfToEvenDouble(double value);
// Floor and ceiling through a signed 64-bit integer: an integral value, or one outside that
// range (NaN too), is returned unchanged.
double FloorDouble(double value);
double CeilDouble(double value);

}  // namespace keel::internal
