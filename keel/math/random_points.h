// Random samples from the library's 15-bit generator: a point in a box or a disk, a direction
// inside a circular or elliptical cone, and a fully saturated colour of random hue.
#pragma once

#include "keel/math/math_types.h"

namespace keel {

// Three draws: z, then y, then x.
Float3 RandomPointInBox(const AxisBox& box);
// Rejection sampling, two draws a try.
Float2 RandomPointInDisk(float radius);
// A unit direction within halfAngle radians of direction (no draws for a half angle <= 0).
Float3 RandomDirectionInCone(const Float3& direction, float halfAngle);
Float3 RandomDirectionInEllipticCone(const Float3& direction, float horizontalHalfAngle,
                                     float verticalHalfAngle);
LinearRgba RandomHueColor();
Bgra8 RandomHueColorBgra8();

}  // namespace keel
