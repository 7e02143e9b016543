// Floor and ceiling of doubles through a signed 64-bit integer.
#include "keel/text/culture/internal/rounding.h"

#include "keel/base/types.h"

namespace keel::internal {
namespace {

// 2^63: every double strictly inside (-2^63, 2^63) converts to int64 without overflow.
constexpr double kInt64Bound = 9223372036854775808.0;

bool FitsInt64(double value) { return value > -kInt64Bound && value < kInt64Bound; }

}  // namespace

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

}  // namespace keel::internal
