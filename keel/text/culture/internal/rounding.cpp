// Rounding of doubles to whole numbers for the number output.
#include "keel/text/culture/internal/rounding.h"

#include <cmath>

#include "keel/platform/types.h"

namespace keel::internal {
namespace {

// 2^63: every double strictly inside (-2^63, 2^63) converts to int64 without overflow.
constexpr double kInt64Bound = 9223372036854775808.0;

bool FitsInt64(double value) { return value > -kInt64Bound && value < kInt64Bound; }

}  // namespace

double SnapToHalf(double value, double tolerance) {
  double integral = 0.0;
  double fraction = std::modf(value, &integral);
  if (value >= 0.0) {
    if (std::fabs(fraction - 0.5) <= tolerance) fraction = 0.5;
  } else if (std::fabs(fraction + 0.5) <= tolerance) {
    fraction = -0.5;
  }
  return integral + fraction;
}

double RoundHalfAwayFromZeroDouble(double value) {
  double integral = 0.0;
  const double fraction = std::modf(value, &integral);
  if (value >= 0.0) return fraction >= 0.5 ? integral + 1.0 : integral;
  return fraction <= -0.5 ? integral - 1.0 : integral;
}

double RoundHalfTowardZeroDouble(double value) {
  double integral = 0.0;
  const double fraction = std::modf(value, &integral);
  if (value >= 0.0) return fraction > 0.5 ? integral + 1.0 : integral;
  return fraction < -0.5 ? integral - 1.0 : integral;
}

double FloorDouble(double value) {
  if (!FitsInt64(value)) return value;
  const double truncated = static_cast<double>(static_cast<int64>(value));
  if (truncated == value) return value;
  return value < 0.0 ? truncated - 1.0 : truncated;
}

double CeilDouble(double value) {
  if (!FitsInt64(value)) return value;
  const double truncated = static_cast<double>(static_cast<int64>(value));
  if (truncated == value) return value;
  return value > 0.0 ? truncated + 1.0 : truncated;
}

double RoundHalfToEvenDouble(double value) {
  value = SnapToHalf(value, kRoundingTolerance);
  if (!FitsInt64(value)) return value;
  const double magnitude = std::fabs(value);
  const int64 floorOfMagnitude = static_cast<int64>(FloorDouble(magnitude));
  const bool even = (floorOfMagnitude & 1) == 0;
  const double rounded = even ? CeilDouble(magnitude - 0.5) : FloorDouble(magnitude + 0.5);
  return value < 0.0 ? -rounded : rounded;
}

}  // namespace keel::internal
