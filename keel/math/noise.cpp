/*
 * Computes gradient noise by hashing lattice corners through a fixed permutation table. Each
 * coordinate is split into a cell index and a fraction; the index picks a pseudo-random gradient
 * per corner, and the fraction gives the offsets that are dotted with it. The corner values are
 * then blended with a smooth weight. The tables are built at compile time and never change, so
 * equal inputs give equal results and the pattern repeats every 256 units.
 */
#include "keel/math/noise.h"

#include <array>

namespace keel {

namespace {

// A fixed shuffle of 0..255 (Fisher-Yates driven by a 32-bit linear congruential generator),
// repeated once so that table[i] + j + 1 stays inside for i, j <= 255.
constexpr std::array<int32, 512> MakePermutation() {
  std::array<int32, 512> p{};
  for (int32 i = 0; i < 256; ++i) p[i] = i;
  uint32 state = 0x2545F491u;
  for (int32 i = 255; i > 0; --i) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short cycles, so they are shifted out first.
    // The remainder keeps j within 0..i, as the shuffle needs.
    const int32 j = static_cast<int32>((state >> 8) % static_cast<uint32>(i + 1));
    const int32 t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
  for (int32 i = 0; i < 256; ++i) p[256 + i] = p[i];
  return p;
}

constexpr std::array<int32, 512> NoisePermutation = MakePermutation();
// Sixteen slopes to match the mask of 15; zero is left out, so no lattice point gets a flat
// gradient.
constexpr float NoiseGradients1D[16] = {-1.0f,   -0.875f, -0.75f, -0.625f, -0.5f,  -0.375f,
                                        -0.25f,  -0.125f, 0.125f, 0.25f,   0.375f, 0.5f,
                                        0.625f,  0.75f,   0.875f, 1.0f};
// Brings the three-dimensional blend close to [-1, 1] before the clamp.
constexpr float kNoise3DScale = 0.97f;

struct Cell {
  int32 index;  // 0..255
  float fraction;
};

// Splits a coordinate into its floor, modulo 256, and the rest. For -0.25, trunc gives 0, the
// correction makes it -1, the index becomes 255 and the fraction 0.75. Infinities and NaN become
// lattice point 0, which keeps them out of the table index.
Cell CellOf(float c) {
  if (!__builtin_isfinite(c)) return {0, 0.0f};
  float f = std::trunc(c);
  if (c < 0.0f && f != c) f -= 1.0f;
  // The low eight bits of the cell, also for values beyond the 32-bit range.
  const int32 index = static_cast<int32>(std::fmod(f, 256.0f)) & 255;
  return {index, c - f};
}

// Runs from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells join
// without a crease; Fade(0.5) is 0.5.
float Fade(float t) { return ((6.0f * t - 15.0f) * t + 10.0f) * t * t * t; }
float Lerp(float a, float b, float s) { return a + (b - a) * s; }

float Grad2(int32 h, float dx, float dy) {
  switch (h & 7) {
    case 0: return dx;
    case 1: return dx + dy;
    case 2: return dy;
    case 3: return dy - dx;
    case 4: return -dx;
    case 5: return -dx - dy;
    case 6: return -dy;
    default: return dx - dy;
  }
}

// Dot product with one of the twelve cube edge directions. Cases 12 to 15 repeat 1, 3, 6 and 11 to
// fill sixteen slots, so a bit mask can choose.
float Grad3(int32 h, float dx, float dy, float dz) {
  switch (h & 15) {
    case 0: return dx + dz;
    case 1: return dx + dy;
    case 2: return dy + dz;
    case 3: return dy - dx;
    case 4: return dz - dx;
    case 5: return -dx - dy;
    case 6: return dz - dy;
    case 7: return dx - dy;
    case 8: return dx - dz;
    case 9: return dy - dz;
    case 10: return -dx - dz;
    case 11: return -dy - dz;
    case 12: return dx + dy;
    case 13: return dy - dx;
    case 14: return dz - dy;
    default: return -dy - dz;
  }
}

}  // namespace

float PerlinNoise1D(float x) {
  const auto& P = NoisePermutation;
  const Cell c = CellOf(x);
  const float t = c.fraction;
  const float g0 = NoiseGradients1D[P[c.index] & 15];
  const float g1 = NoiseGradients1D[P[c.index + 1] & 15];
  const float a = t * g0;
  const float b = (t - 1.0f) * g1;
  // Halfway through a cell this is (g0 - g1) / 2.
  return 2.0f * (a + Fade(t) * (b - a));
}

float PerlinNoise2D(const Float2& p) {
  const auto& P = NoisePermutation;
  const Cell cx = CellOf(p.x), cy = CellOf(p.y);
  const float u = cx.fraction, v = cy.fraction;
  // At most 255 + 255 = 510, so A + 1 reaches 511, the last table entry.
  const int32 A = P[cx.index] + cy.index;
  const int32 B = P[cx.index + 1] + cy.index;
  const float c00 = Grad2(P[A], u, v);
  const float c10 = Grad2(P[B], u - 1.0f, v);
  const float c01 = Grad2(P[A + 1], u, v - 1.0f);
  const float c11 = Grad2(P[B + 1], u - 1.0f, v - 1.0f);
  const float fu = Fade(u);
  return Lerp(Lerp(c00, c10, fu), Lerp(c01, c11, fu), Fade(v));
}

float PerlinNoise3D(const Float3& p) {
  const auto& P = NoisePermutation;
  const Cell cx = CellOf(p.x), cy = CellOf(p.y), cz = CellOf(p.z);
  const float u = cx.fraction, v = cy.fraction, w = cz.fraction;
  const int32 A = P[cx.index] + cy.index, B = P[cx.index + 1] + cy.index;
  const int32 AA = P[A] + cz.index, AB = P[A + 1] + cz.index;
  const int32 BA = P[B] + cz.index, BB = P[B + 1] + cz.index;
  const float fu = Fade(u), fv = Fade(v), fw = Fade(w);
  // Blends the four corners on the lower z face along x, then y; far does the same one cell up,
  // with w - 1.
  const float near = Lerp(Lerp(Grad3(P[AA], u, v, w), Grad3(P[BA], u - 1, v, w), fu),
                          Lerp(Grad3(P[AB], u, v - 1, w), Grad3(P[BB], u - 1, v - 1, w), fu), fv);
  const float far =
      Lerp(Lerp(Grad3(P[AA + 1], u, v, w - 1), Grad3(P[BA + 1], u - 1, v, w - 1), fu),
           Lerp(Grad3(P[AB + 1], u, v - 1, w - 1), Grad3(P[BB + 1], u - 1, v - 1, w - 1), fu),
           fv);
  const float n = Lerp(near, far, fw) * kNoise3DScale;
  return n < -1.0f ? -1.0f : (n > 1.0f ? 1.0f : n);
}

}  // namespace keel
