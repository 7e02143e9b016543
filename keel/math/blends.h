// Blends of two scalars: by a weight held to [0, 1], and by a weight that moves toward a far
// value as the two scalars lie further apart.
#pragma once

namespace keel {

// (1 - w) * b + w * a with w = weight held to [0, 1] (a weight that is not a number gives 0).
float ClampedBlend(float a, float b, float weight);

// When range > 0, alpha first moves toward alphaFar by clamp(|a - b| / range, 0, 1); then the
// ClampedBlend of a and b by alpha.
float DistanceBlend(float a, float b, float range, float alpha, float alphaFar);

}  // namespace keel
