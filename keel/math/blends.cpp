#include "keel/math/blends.h"

#include <cmath>

namespace keel {
namespace {

float Unit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

}  // namespace

float ClampedBlend(float a, float b, float weight) {
  const float w = Unit(weight);
  return (1.0f - w) * b + w * a;
}

float DistanceBlend(float a, float b, float range, float alpha, float alphaFar) {
  if (range > 0.0f) alpha += (alphaFar - alpha) * Unit(std::fabs(a - b) / range);
  return ClampedBlend(a, b, alpha);
}

}  // namespace keel
