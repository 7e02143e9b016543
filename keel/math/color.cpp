/*
 * Converts colours among linear floats, bytes, shared-exponent bytes, hex text, HSV, colour
 * temperature and a colour wheel, and widens half floats. Byte colours are decoded through tables
 * filled once during static initialization; on the way out, channels are brought into range before
 * they are stored as bytes. Bgra8 is brace-initialized as b, g, r, a, so channels swap places
 * wherever one is built. HSV reuses LinearRgba as its record, with hue in r, saturation in g and
 * value in b.
 */
#include "keel/math/color.h"

#include <cmath>

#include "keel/math/angles.h"
#include "keel/strings/wide_string.h"

namespace keel {

namespace {

// Just below 256, so that 1.0 gives 255 when floored.
constexpr float ByteChannelScale = 255.999f;
constexpr double RgbeDecodeScale = 1.0 / 255.0;
constexpr float RgbeMinimum = 1e-32f;
constexpr LinearRgba RgbeZeroColor{0.0f, 0.0f, 0.0f, 1.0f};
// Colours within [0, 1] keep scale 1.
constexpr float ScaledColorMinimum = 1.0f;
// Rec. 709 weights of linear red, green and blue.
constexpr float LuminanceWeights[3] = {0.2126f, 0.7152f, 0.0722f};

struct ByteTables {
  float srgb[256];
  float gamma[256];
  ByteTables() {
    for (int32 i = 0; i < 256; ++i) {
      const double x = i / 255.0;
      srgb[i] = static_cast<float>(x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4));
      gamma[i] = static_cast<float>(std::pow(x, 2.2));
    }
  }
};
const ByteTables kByteTables;

float Clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }  // NaN gives 0

float EncodeSrgb(float x) {
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

// floor(x * ByteChannelScale) for x in [0, 1], by the round-to-nearest conversion halved.
uint8 FloorToByte(float x) {
  // Rounding 2y - 0.5 to nearest and halving gives floor(y): x = 0.5 gives 255.499, then 255, then
  // 127. A negative x could give -1, which wraps to 255.
  return static_cast<uint8>(_mm_cvtss_si32(_mm_set_ss(2.0f * x * ByteChannelScale - 0.5f)) >> 1);
}

// Takes channels in r, g, b, a order and stores them in Bgra8's order, saturating each to 0..255.
Bgra8 Pack(int32 r, int32 g, int32 b, int32 a) {
  const auto byte = [](int32 v) { return static_cast<uint8>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  return {byte(b), byte(g), byte(r), byte(a)};
}

int32 HexDigit(char16 c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return 0;
}

}  // namespace

const float* const ByteToLinearTable = kByteTables.srgb;
const float* const ByteToLinearTableAlt = kByteTables.gamma;

LinearRgba LinearRgba::FromBgra8(const Bgra8& c) {
  return {kByteTables.srgb[c.r], kByteTables.srgb[c.g], kByteTables.srgb[c.b],
          c.a * (1.0f / 255.0f)};
}

LinearRgba LinearRgba::FromBgra8AltCurve(const Bgra8& c) {
  return {kByteTables.gamma[c.r], kByteTables.gamma[c.g], kByteTables.gamma[c.b],
          c.a * (1.0f / 255.0f)};
}

Bgra8 LinearRgba::ToBgra8(bool srgb) const {
  float channels[4] = {Clamp01(r), Clamp01(g), Clamp01(b), Clamp01(a)};
  if (srgb) {
    // Stops before alpha, which stays linear. The clamp comes first so that pow never sees a
    // negative or NaN.
    for (int32 i = 0; i < 3; ++i) channels[i] = EncodeSrgb(channels[i]);
  }
  return {FloorToByte(channels[2]), FloorToByte(channels[1]), FloorToByte(channels[0]),
          FloorToByte(channels[3])};
}

// Fits a colour brighter than 1 into bytes by dividing by its largest channel, returned as scale.
// {4, 2, 1, 1} gives scale 4 and encodes {1, 0.5, 0.25, 0.25}, so alpha is divided too.
void LinearRgba::ToScaledBgra8(Bgra8& out, float& scale) const {
  const float m = std::fmax(std::fmax(g, b), std::fmax(r, ScaledColorMinimum));
  const float k = 1.0f / m;
  out = LinearRgba{r * k, g * k, b * k, a * k}.ToBgra8(true);
  scale = m;
}

Bgra8 LinearToBgra8Truncated(const LinearRgba& c) {
  // Clamped before the conversion: a huge or NaN channel must not reach the integer cast.
  const auto byte = [](float x) { return static_cast<int32>(Clamp01(x) * 255.0f); };
  return Pack(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

Bgra8 LinearToBgra8Rounded(const LinearRgba& c) {
  const auto byte = [](float x) {
    // Adding 0.5 to the doubled value rounds to nearest: 0.5 gives 255.5, which rounds to the even
    // 256 and halves to 128.
    return _mm_cvtss_si32(_mm_set_ss(2.0f * Clamp01(x) * 255.0f + 0.5f)) >> 1;
  };
  return Pack(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

Float4 Half4::ToFloat4() const {
  const auto convert = [](uint16 h) {
    const uint32 sign = uint32(h & 0x8000u) << 16;
    const uint32 e = h & 0x7C00u;
    const uint32 m = h & 0x3FFu;
    uint32 bits;
    if (e == 0) {
      if (m == 0) {
        bits = sign;
      } else {
        // The index of the highest set bit, exactly (a logarithm can land just below it).
        const uint32 k = 31u - static_cast<uint32>(__builtin_clz(m));
        // A subnormal half is m * 2^-24, so its top bit k gives exponent k - 24, biased to 103 +
        // k. The shift moves that bit to position 23, where the mask drops it as the implicit one.
        // m = 0x200 has k = 9 and gives 2^-15.
        bits = sign | ((103u + k) << 23) | ((m << (23u - k)) & 0x7FFFFFu);
      }
    } else if (e == 0x7C00u) {
      bits = sign | 0x477FE000u;
    } else {
      // 112 is the difference of the exponent biases, 127 - 15, and 13 that of the fraction
      // widths, 23 - 10.
      bits = sign | ((((h >> 10) & 0x1Fu) + 112u) << 23) | (m << 13);
    }
    float f;
    __builtin_memcpy(&f, &bits, 4);
    return f;
  };
  return {convert(x), convert(y), convert(z), convert(w)};
}

LinearRgba LinearRgba::FromRgbe(const Bgra8& rgbe) {
  if (rgbe.a == 0) return RgbeZeroColor;
  const float f = static_cast<float>(std::ldexp(RgbeDecodeScale, int32(rgbe.a) - 128));
  return {rgbe.r * f, rgbe.g * f, rgbe.b * f, 1.0f};
}

// The largest channel picks one exponent for all three. {1, 0.5, 0.25} has e = 1 and scale 127.5,
// giving 127, 63 and 31 with exponent byte 129. Alpha is not stored.
Bgra8 LinearRgba::ToRgbe() const {
  const float m = std::fmax(std::fmax(r, g), b);
  if (!(m >= RgbeMinimum)) return {0, 0, 0, 0};
  int32 e;
  std::frexp(m, &e);
  // m is f * 2^e with f in [0.5, 1), so the byte scale f / m * 255 is 255 * 2^-e exactly. A
  // maximum beyond the largest exponent (2^127 and up, or infinite, whose exponent frexp leaves
  // unset) takes that exponent's scale, so its channels saturate rather than encode a smaller
  // value or none. The minimum keeps e above -128.
  if (!(m < 0x1p127f)) e = 127;
  const float s = std::ldexp(255.0f, -e);
  const auto byte = [s](float x) {
    const float v = x * s;
    return v > 0.0f ? (v < 255.0f ? static_cast<int32>(v) : 255) : 0;
  };
  return Pack(byte(r), byte(g), byte(b), e + 128);
}

// Moves each channel towards the luminance. Alpha fades by the same amount, so amount 1 gives a
// fully transparent grey.
LinearRgba LinearRgba::Desaturate(float amount) const {
  const float l = LuminanceWeights[0] * r + LuminanceWeights[1] * g + LuminanceWeights[2] * b;
  return {r + (l - r) * amount, g + (l - g) * amount, b + (l - b) * amount, a - a * amount};
}

// Accepts RGB, RRGGBB or RRGGBBAA after an optional #. Another length gives all zeros, alpha
// included, while an invalid digit in an accepted length just counts as 0.
Bgra8 Bgra8::FromHex(const WideString& text) {
  const int32 length = text.Len();
  const char16* units = text.Chars();
  const int32 start = length >= 1 && units[0] == u'#' ? 1 : 0;
  const int32 n = length - start;
  const auto digit = [&](int32 i) { return HexDigit(units[start + i]); };
  const auto pair = [&](int32 i) { return digit(i) * 16 + digit(i + 1); };
  if (n == 3) return Pack(digit(0) * 17, digit(1) * 17, digit(2) * 17, 255);
  if (n == 6) return Pack(pair(0), pair(2), pair(4), 255);
  if (n == 8) return Pack(pair(0), pair(2), pair(4), pair(6));
  return {0, 0, 0, 0};
}

// The integer part of hue / 60 picks the sector and the fraction f blends within it. Hue -120
// gives i = -2, which wraps to sector 4, the same as 240.
LinearRgba HsvToLinear(const LinearRgba& hsv) {
  const float h = hsv.r, s = hsv.g, v = hsv.b;
  const float x = h / 60.0f;
  const float i = std::floor(x);
  const float f = x - i;
  // Negative or huge hues wrap into a sector instead of reaching an undefined conversion.
  const int32 sector =
      std::fabs(i) < 1e9f ? static_cast<int32>(((static_cast<int64>(i) % 6) + 6) % 6) : 0;
  const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
  switch (sector) {
    case 0: return {v, t, p, hsv.a};
    case 1: return {q, v, p, hsv.a};
    case 2: return {p, v, t, hsv.a};
    case 3: return {p, q, v, hsv.a};
    case 4: return {t, p, v, hsv.a};
    default: return {v, p, q, hsv.a};
  }
}

LinearRgba LinearToHsv(const LinearRgba& c) {
  const float M = std::fmax(std::fmax(c.r, c.g), c.b);
  const float m = std::fmin(std::fmin(c.r, c.g), c.b);
  const float d = M - m;
  float h = 0.0f;
  // Grey has no hue and would divide by zero, so it keeps 0.
  if (M != m) {
    if (c.r == M) {
      // Adding 360 first keeps the hue from going negative: {1, 0.5, 1} gives -60, then 300.
      h = FloatModulo((c.g - c.b) / d * 60.0f + 360.0f, 360.0f);
    } else if (c.g == M) {
      h = (c.b - c.r) / d * 60.0f + 120.0f;
    } else {
      h = (c.r - c.g) / d * 60.0f + 240.0f;
    }
  }
  return {h, M != 0.0f ? d / M : 0.0f, M, c.a};
}

LinearRgba LerpUsingHsv(const LinearRgba& from, const LinearRgba& to, float t) {
  LinearRgba a = LinearToHsv(from);
  LinearRgba b = LinearToHsv(to);
  // Hues more than half a circle apart go through 0 instead: 350 and 10 become 350 and 370, whose
  // midpoint 360 wraps to 0.
  if (std::fabs(a.r - b.r) > 180.0f) {
    if (a.r < b.r) {
      a.r += 360.0f;
    } else {
      b.r += 360.0f;
    }
  }
  float h = FloatModulo(a.r + (b.r - a.r) * t, 360.0f);
  if (h < 0.0f) h += 360.0f;
  LinearRgba out = HsvToLinear({h, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1.0f});
  out.a = from.a + (to.a - from.a) * t;
  return out;
}

LinearRgba HsvBytesToLinear(uint8 hue, uint8 saturation, uint8 value) {
  return HsvToLinear({hue * (360.0f / 255.0f), saturation / 255.0f, value / 255.0f, 1.0f});
}

LinearRgba TemperatureToLinear(float kelvin) {
  const float T = kelvin < 1000.0f ? 1000.0f : (kelvin > 15000.0f ? 15000.0f : kelvin);
  // Rational approximations of the Planckian locus in CIE 1960 (u, v) after Krystek.
  const float u = (0.860117757f + 1.54118254e-4f * T + 1.28641212e-7f * T * T) /
                  (1.0f + 8.42420235e-4f * T + 7.08145163e-7f * T * T);
  const float v = (0.317398726f + 4.22806245e-5f * T + 4.20481691e-8f * T * T) /
                  (1.0f - 2.89741816e-5f * T + 1.61456053e-7f * T * T);
  // Goes from (u, v) to CIE xy, then to XYZ with Y fixed at 1, so luminance doesn't vary with
  // temperature; the matrix gives linear sRGB.
  const float x = 3.0f * u / (2.0f * u - 8.0f * v + 4.0f);
  const float y = 2.0f * v / (2.0f * u - 8.0f * v + 4.0f);
  const float X = x / y, Y = 1.0f, Z = (1.0f - x - y) / y;
  return {3.2404542f * X - 1.5371385f * Y - 0.4985314f * Z,
          -0.9692660f * X + 1.8760108f * Y + 0.0415560f * Z,
          0.0556434f * X - 0.2040259f * Y + 1.0572252f * Z, 1.0f};
}

Bgra8 TemperatureToBgra8(float kelvin) { return TemperatureToLinear(kelvin).ToBgra8(true); }

// The wheel is red at 0, green at 85, blue at 170 and red again at 255, with two channels crossing
// over in each third. Whiteness then blends towards white, and brightness scales the result.
LinearRgba WheelColor(uint8 wheel, uint8 whiteness, uint8 brightness) {
  // Brightness curve e * K / (sqrt(e) + M), which keeps 0 and 1 in place.
  constexpr float kCurveK = 2.0f, kCurveM = 1.0f;
  constexpr float kWheelScale = 3.0f / 255.0f, kLastWheelScale = 3.0f / 255.0f;
  float e = brightness / 255.0f;
  e = Clamp01(e * kCurveK / (std::sqrt(e) + kCurveM));
  const float w = wheel;
  Float3 base;
  if (wheel <= 85) {
    base = Float3{85.0f - w, w, 0.0f} * kWheelScale;
  } else if (wheel <= 170) {
    base = Float3{0.0f, 170.0f - w, w - 85.0f} * kWheelScale;
  } else {
    base = Float3{w - 170.0f, 0.0f, 255.0f - w} * kLastWheelScale;
  }
  const float c = whiteness / 255.0f;
  const auto channel = [&](float b) { return ((1.0f - b) * c + b) * e; };
  return {channel(base.x), channel(base.y), channel(base.z), 1.0f};
}

Bgra8 RedGreenRamp(float x) {
  const auto byte = [](float v) { return static_cast<int32>(Clamp01(v) * 255.0f); };
  // One channel is saturated on each half of the ramp: x = 0.25 gives red 255 and green 127.
  return Pack(byte(2.0f * (1.0f - x)), byte(2.0f * x), 0, 255);
}

}  // namespace keel
