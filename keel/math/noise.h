// Gradient noise after Perlin's improved noise in one, two and three dimensions: smooth,
// deterministic pseudo-random values of a position, 0 on every lattice point.
#pragma once

#include "keel/math/math_types.h"

namespace keel {

float PerlinNoise1D(float x);
float PerlinNoise2D(const Float2& p);
// Within [-1, 1].
float PerlinNoise3D(const Float3& p);

}  // namespace keel
