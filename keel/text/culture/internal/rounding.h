// Floor and ceiling of doubles through a signed 64-bit integer, as the rounding modes of the
// number output take them.
#pragma once

namespace keel::internal {

// An integral value, or one outside the int64 range (NaN too), is returned unchanged.
double FloorDouble(double value);
double CeilDouble(double value);

}  // namespace keel::internal
