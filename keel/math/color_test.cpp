/*
 * Checks the colour conversions against worked values and round trips. Beside ordinary colours,
 * the tests feed in NaN, infinities, out-of-range channels, malformed hex text and hues that wrap.
 * Expected Bgra8 values are written b, g, r, a while LinearRgba values are written r, g, b, a, so
 * the columns of input and result don't line up. Near is given a tolerance of 0 where a result
 * must match exactly.
 */
#include "keel/math/color.h"

#include <gtest/gtest.h>

#include <cmath>

#include "keel/math/math_testing.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

bool Same(const Bgra8& a, const Bgra8& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST(ColorBytesTest, TablesAndQuantization) {
  EXPECT_EQ(ByteToLinearTable[0], 0.0f);
  EXPECT_FLOAT_EQ(ByteToLinearTable[255], 1.0f);
  EXPECT_NEAR(ByteToLinearTable[128], 0.2158605f, 1e-6f);  // the sRGB curve
  EXPECT_NEAR(ByteToLinearTableAlt[128], std::pow(128 / 255.0f, 2.2f), 1e-6f);
  const LinearRgba c = LinearRgba::FromBgra8({10, 128, 255, 51});
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.a, 0.2f);
  // Every byte survives the trip through the sRGB table and back.
  for (int v = 0; v < 256; ++v) {
    const uint8 b = static_cast<uint8>(v);
    const Bgra8 back = LinearRgba::FromBgra8({b, b, b, b}).ToBgra8(true);
    ASSERT_EQ(back.r, v);
    ASSERT_EQ(back.a, v);
  }
  // The expected bytes run the other way round: blue -1 clamps to 0, green 0.5 floors from
  // 127.9995 to 127, and alpha 2 clamps to 255.
  const Bgra8 q = LinearRgba{1, 0.5f, -1, 2}.ToBgra8(false);
  EXPECT_TRUE(Same(q, {0, 127, 255, 255}));
  // Alpha 0.25 scales to 63.99975 and floors to 63, without the sRGB curve that the colour
  // channels get.
  EXPECT_TRUE(Same(LinearRgba{NAN, 1e30f, -1e30f, 0.25f}.ToBgra8(true), {0, 255, 0, 63}));

  struct Case {
    float x;
    uint8 truncated, rounded;
  };
  // 0.999 * 255 is 254.745 and 0.5 * 255 is 127.5, which tell truncation from rounding; the other
  // rows test the clamp.
  const Case cases[] = {{0.999f, 254, 255}, {-3, 0, 0}, {7, 255, 255}, {0.5f, 127, 128},
                        {NAN, 0, 0},        {1e30f, 255, 255}};
  for (const Case& k : cases) {
    EXPECT_EQ(LinearToBgra8Truncated({k.x, 0, 0, 0}).r, k.truncated) << k.x;
    EXPECT_EQ(LinearToBgra8Rounded({0, 0, k.x, 0}).b, k.rounded) << k.x;
  }
}

TEST(ColorEncodingTest, ScaledRgbeAndHalves) {
  Bgra8 bytes;
  float scale;
  LinearRgba{4, 2, 1, 1}.ToScaledBgra8(bytes, scale);
  EXPECT_EQ(scale, 4);
  EXPECT_EQ(bytes.r, 255);
  // No channel exceeds 1, so the scale stays 1 and the bytes equal a plain sRGB encode.
  LinearRgba{0.5f, 0.25f, 0, 1}.ToScaledBgra8(bytes, scale);
  EXPECT_EQ(scale, 1);
  EXPECT_TRUE(Same(bytes, LinearRgba{0.5f, 0.25f, 0, 1}.ToBgra8(true)));

  EXPECT_TRUE(Same(LinearRgba{0, 0, 0, 1}.ToRgbe(), {0, 0, 0, 0}));
  EXPECT_TRUE(Near(Float4{0, 0, 0, 1}, Float4{LinearRgba::FromRgbe({0, 0, 0, 0}).r, 0, 0,
                                              LinearRgba::FromRgbe({0, 0, 0, 0}).a}));
  for (const LinearRgba& c : {LinearRgba{1, 0.5f, 0.25f, 1}, LinearRgba{1000, 3, 70, 1},
                              LinearRgba{0.001f, 0.002f, 0.0005f, 1}}) {
    const LinearRgba back = LinearRgba::FromRgbe(c.ToRgbe());
    const float m = std::fmax(c.r, std::fmax(c.g, c.b));
    // One byte step is 2^e / 255 and the maximum m is at least 2^e / 2, so truncation loses at
    // most about m / 127, within the tolerance.
    EXPECT_NEAR(back.r, c.r, m / 100);
    EXPECT_NEAR(back.g, c.g, m / 100);
    EXPECT_NEAR(back.b, c.b, m / 100);
  }

  // A channel at or beyond the largest exponent saturates: it encodes as the largest value,
  // beside the others at that exponent, and decodes back to it.
  struct Overflow {
    LinearRgba c;
    Bgra8 expected;  // b, g, r, exponent
  };
  const float largest = std::ldexp(1.0f, 127);
  // Every row ends with exponent byte 255. 1e38 / 2^127 * 255 is about 149.9, hence 149; NaN and
  // negative infinity give 0, and 1 is too small to register beside infinity.
  const Overflow overflows[] = {
      {{INFINITY, 1, 0, 1}, {0, 0, 255, 255}},
      {{INFINITY, INFINITY, INFINITY, 1}, {255, 255, 255, 255}},
      {{1, -INFINITY, INFINITY, 1}, {255, 0, 0, 255}},
      {{3e38f, 1e38f, NAN, 1}, {0, 149, 255, 255}},
      {{1.5f * largest, 0, 0, 1}, {0, 0, 255, 255}},
      {{1e38f, 0, 0, 1}, {0, 0, 149, 255}},  // below 2^127: as before
  };
  for (const Overflow& o : overflows) {
    SCOPED_TRACE(testing::Message() << o.c.r << " " << o.c.g << " " << o.c.b);
    const Bgra8 bytes = o.c.ToRgbe();
    EXPECT_TRUE(Same(bytes, o.expected)) << int(bytes.b) << " " << int(bytes.g) << " " << int(bytes.r)
                                         << " " << int(bytes.a);
  }
  // Byte 255 at the top exponent decodes to 2^127, so infinity comes back finite.
  EXPECT_FLOAT_EQ(LinearRgba::FromRgbe(LinearRgba{INFINITY, 0, 0, 1}.ToRgbe()).r, largest);

  struct Half {
    uint16 h;
    float f;
  };
  // Covers normal values, the smallest and largest subnormals and some between, both infinities, a
  // NaN and the largest finite half. 0x0200 has only bit 9 set, so it is 2^(9 - 24).
  const Half halves[] = {{0x3C00, 1.0f},      {0x0001, std::ldexp(1.0f, -24)},
                         {0x7C00, 65504.0f},  {0xFC00, -65504.0f},
                         {0x7E00, 65504.0f},  {0xC000, -2.0f},
                         {0x0200, std::ldexp(1.0f, -15)}, {0x0008, std::ldexp(1.0f, -21)},
                         {0x03FF, 1023 * std::ldexp(1.0f, -24)}, {0x7BFF, 65504.0f}};
  for (const Half& k : halves) {
    const Half4 h{k.h, 0, 0, 0};
    EXPECT_EQ(h.ToFloat4().x, k.f) << std::hex << k.h;
  }
  // Negative zero compares equal to zero, so signbit is needed to show that the sign survived.
  const Float4 zeros = Half4{0x8000, 0, 0x3800, 0x4400}.ToFloat4();
  EXPECT_TRUE(std::signbit(zeros.x));
  EXPECT_TRUE(Near(zeros, {0, 0, 0.5f, 4}, 0));
}

TEST(ColorEncodingTest, DesaturateAndHexText) {
  const LinearRgba c{0.2f, 0.6f, 0.9f, 0.8f};
  const LinearRgba same = c.Desaturate(0);
  EXPECT_TRUE(Near(Float4{same.r, same.g, same.b, same.a}, {0.2f, 0.6f, 0.9f, 0.8f}, 0));
  const LinearRgba grey = c.Desaturate(1);
  EXPECT_FLOAT_EQ(grey.r, grey.g);
  EXPECT_FLOAT_EQ(grey.g, grey.b);
  EXPECT_EQ(grey.a, 0);
  struct Hex {
    const char16* text;
    Bgra8 expected;
  };
  // A wrong length gives transparent black, but bad digits in a valid length read as 0 and keep
  // alpha 255, as zz0000 shows.
  const Hex hexes[] = {
      {u"#FFF", {255, 255, 255, 255}},  {u"FFFFFF", {255, 255, 255, 255}},
      {u"#12345678", {0x56, 0x34, 0x12, 0x78}}, {u"#12345", {0, 0, 0, 0}},
      {u"", {0, 0, 0, 0}},              {u"#", {0, 0, 0, 0}},
      {u"#a0B", {0xBB, 0x00, 0xAA, 255}}, {u"zz0000", {0, 0, 0, 255}},
  };
  for (const Hex& h : hexes) EXPECT_TRUE(Same(Bgra8::FromHex(WideString(h.text)), h.expected));
}

TEST(HsvTest, ConversionsBothWaysAndHueBlend) {
  struct Case {
    LinearRgba hsv, rgb;
  };
  // Each pair is tested in both directions, which works because the hues stay below 360 and grey
  // uses hue 0, the value LinearToHsv picks for it.
  const Case cases[] = {{{0, 1, 1, 1}, {1, 0, 0, 1}},     {{120, 1, 1, 1}, {0, 1, 0, 1}},
                        {{240, 1, 1, 0.5f}, {0, 0, 1, 0.5f}}, {{60, 1, 1, 1}, {1, 1, 0, 1}},
                        {{0, 0, 0.4f, 1}, {0.4f, 0.4f, 0.4f, 1}},
                        {{300, 0.5f, 1, 1}, {1, 0.5f, 1, 1}}};
  for (const Case& k : cases) {
    const LinearRgba rgb = HsvToLinear(k.hsv);
    EXPECT_TRUE(Near(Float4{rgb.r, rgb.g, rgb.b, rgb.a}, {k.rgb.r, k.rgb.g, k.rgb.b, k.rgb.a}));
    const LinearRgba hsv = LinearToHsv(k.rgb);
    EXPECT_TRUE(Near(Float4{hsv.r, hsv.g, hsv.b, hsv.a}, {k.hsv.r, k.hsv.g, k.hsv.b, k.hsv.a},
                     1e-4f));
  }
  const LinearRgba wrapped = HsvToLinear({360, 1, 1, 1});
  EXPECT_FLOAT_EQ(wrapped.r, 1);
  const LinearRgba negative = HsvToLinear({-120, 1, 1, 1});  // outside the range: no crash
  EXPECT_FALSE(std::isnan(negative.r + negative.g + negative.b));
  const LinearRgba black = LinearToHsv({0, 0, 0, 1});
  EXPECT_EQ(black.r + black.g + black.b, 0);

  // The short way from 350 to 10 passes through 0, so the middle is red; blending the plain
  // numbers would give 180, which is cyan. Alpha blends on its own.
  const LinearRgba from = HsvToLinear({350, 1, 1, 0});
  const LinearRgba to = HsvToLinear({10, 1, 1, 1});
  const LinearRgba mid = LerpUsingHsv(from, to, 0.5f);
  EXPECT_TRUE(Near(Float4{mid.r, mid.g, mid.b, mid.a}, {1, 0, 0, 0.5f}, 1e-5f));
  const LinearRgba bytes = HsvBytesToLinear(85, 255, 255);
  EXPECT_NEAR(bytes.g, 1, 1e-5f);
}

TEST(ColorRampTest, TemperatureWheelAndRedGreen) {
  const LinearRgba daylight = TemperatureToLinear(6504);
  EXPECT_NEAR(daylight.r, daylight.g, 0.08f);
  EXPECT_NEAR(daylight.b, daylight.g, 0.08f);
  const LinearRgba warm = TemperatureToLinear(2000);
  EXPECT_GT(warm.r, warm.g);
  EXPECT_GT(warm.g, warm.b);
  const LinearRgba cold = TemperatureToLinear(1e9f);  // clamped to the upper limit
  EXPECT_TRUE(Near(Float3{cold.r, cold.g, cold.b}, [] {
    const LinearRgba t = TemperatureToLinear(15000);
    return Float3{t.r, t.g, t.b};
  }(), 0));
  EXPECT_GT(cold.b, cold.r);
  // Linear red is above 1 at this temperature, so it saturates.
  const Bgra8 warmBytes = TemperatureToBgra8(2000);
  EXPECT_EQ(warmBytes.r, 255);

  const LinearRgba red = WheelColor(0, 0, 255);
  EXPECT_TRUE(Near(Float3{red.r, red.g, red.b}, {1, 0, 0}, 1e-6f));
  // At full whiteness each channel becomes 1 whatever the wheel position; in the next case, zero
  // brightness multiplies everything to exactly 0.
  const LinearRgba white = WheelColor(100, 255, 255);
  EXPECT_TRUE(Near(Float3{white.r, white.g, white.b}, {1, 1, 1}, 1e-6f));
  const LinearRgba dark = WheelColor(170, 0, 0);
  EXPECT_TRUE(Near(Float3{dark.r, dark.g, dark.b}, {0, 0, 0}, 0));

  EXPECT_TRUE(Same(RedGreenRamp(0), {0, 0, 255, 255}));
  EXPECT_TRUE(Same(RedGreenRamp(0.5f), {0, 255, 255, 255}));
  EXPECT_TRUE(Same(RedGreenRamp(1), {0, 255, 0, 255}));
  // NaN clamps to 0 in red and green, while blue 0 and alpha 255 are constants.
  EXPECT_TRUE(Same(RedGreenRamp(NAN), {0, 0, 0, 255}));
}

}  // namespace
}  // namespace keel
