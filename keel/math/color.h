// Colour conversions beside the members of LinearRgba and Bgra8: the byte tables, HSV,
// black-body temperatures, colour ramps, quantization without a curve and half floats.
#pragma once

#include "keel/math/math_types.h"

namespace keel {

// Linear intensity of each 8-bit channel value: under the sRGB curve, and under a plain
// 2.2 power curve.
extern const float* const ByteToLinearTable;
extern const float* const ByteToLinearTableAlt;

// Without any curve: truncated, or rounded to nearest; out-of-range and NaN channels clamp.
Bgra8 LinearToBgra8Truncated(const LinearRgba& c);
Bgra8 LinearToBgra8Rounded(const LinearRgba& c);

// Four IEEE binary16 values.
struct Half4 {
  uint16 x, y, z, w;
  // Infinities and NaNs become +-65504, the largest finite half.
  Float4 ToFloat4() const;
};

// HSV records travel as (hue in degrees, saturation, value, alpha).
LinearRgba HsvToLinear(const LinearRgba& hsv);
LinearRgba LinearToHsv(const LinearRgba& c);
// Blends through HSV along the shorter way round the hue circle.
LinearRgba LerpUsingHsv(const LinearRgba& from, const LinearRgba& to, float t);
LinearRgba HsvBytesToLinear(uint8 hue, uint8 saturation, uint8 value);
// The linear sRGB colour of a black body (clamped to 1000..15000 K); not clamped to [0, 1].
LinearRgba TemperatureToLinear(float kelvin);
Bgra8 TemperatureToBgra8(float kelvin);
// A colour wheel of three bytes: hue position, whiteness and brightness.
LinearRgba WheelColor(uint8 wheel, uint8 whiteness, uint8 brightness);
// Red at 0, yellow at 0.5, green at 1.
Bgra8 RedGreenRamp(float x);

}  // namespace keel
