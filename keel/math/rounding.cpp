#include "keel/math/rounding.h"

#include <cmath>
#include <cstdint>

#include "keel/math/math_types.h"

namespace keel {

namespace {

// From this magnitude on every value of the type is whole (its spacing is 1 or more), and a
// half added to it no longer fits.
template <class T>
constexpr T kWholeFrom = sizeof(T) == 4 ? T(8388608.0) : T(4503599627370496.0);

template <class T>
T Snap(T x, T tolerance) {
  T whole;
  const T frac = std::modf(x, &whole);
  const T h = x >= 0 ? T(0.5) : T(-0.5);
  return std::fabs(frac - h) <= tolerance ? whole + h : whole + frac;
}

template <class T>
T AwayFromZero(T x) {
  T whole;
  const T frac = std::modf(x, &whole);
  if (x >= 0) return frac >= T(0.5) ? whole + 1 : whole;
  return frac > T(-0.5) ? whole : whole - 1;
}

template <class T>
T TowardZero(T x) {
  T whole;
  const T frac = std::modf(x, &whole);
  if (x >= 0) return frac > T(0.5) ? whole + 1 : whole;
  return frac >= T(-0.5) ? whole : whole - 1;
}

template <class T>
T ToEven(T x, T tolerance) {
  const T r = Snap(x, tolerance);
  // Large values are whole already; taking their parity through an integer would overflow.
  if (!(std::fabs(r) < kWholeFrom<T>)) return r;
  const int64_t f = static_cast<int64_t>(std::fabs(r));
  const bool even = (f & 1) == 0;
  if (even == (r >= 0)) {
    const T v = r - T(0.5);  // ceiling
    const T t = static_cast<T>(static_cast<int64_t>(v));
    return t != v && v > 0 ? t + 1 : t;
  }
  const T v = r + T(0.5);  // floor
  const T t = static_cast<T>(static_cast<int64_t>(v));
  return t != v && v < 0 ? t - 1 : (t == 0 ? T(0) * v : t);
}

}  // namespace

float SnapHalfFraction(float x, float tolerance) { return Snap(x, tolerance); }
double SnapHalfFractionDouble(double x, double tolerance) { return Snap(x, tolerance); }
float RoundHalfAwayFromZero(float x) { return AwayFromZero(x); }
double RoundHalfAwayFromZeroDouble(double x) { return AwayFromZero(x); }
float RoundHalfTowardZero(float x) { return TowardZero(x); }
double RoundHalfTowardZeroDouble(double x) { return TowardZero(x); }
float RoundHalfToEven(float x) { return ToEven(x, NormalizeEpsilon); }
double RoundHalfToEvenDouble(double x) { return ToEven(x, RoundingTolerance); }

}  // namespace keel
