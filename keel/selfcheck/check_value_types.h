// The small value types the self-test assertions compare besides numbers and texts: a packed
// 8-bit colour, a three-float vector and a triple of angles in degrees.
#pragma once

#include "keel/platform/types.h"

namespace keel {

// Blue in the lowest byte, then green, red, alpha in the highest.
struct PackedColor {
  uint32 bits = 0;

  static PackedColor FromComponents(uint8 red, uint8 green, uint8 blue, uint8 alpha) {
    return {static_cast<uint32>(blue) | static_cast<uint32>(green) << 8 |
            static_cast<uint32>(red) << 16 | static_cast<uint32>(alpha) << 24};
  }
  uint8 Blue() const { return static_cast<uint8>(bits); }
  uint8 Green() const { return static_cast<uint8>(bits >> 8); }
  uint8 Red() const { return static_cast<uint8>(bits >> 16); }
  uint8 Alpha() const { return static_cast<uint8>(bits >> 24); }
};

struct Vector3f {
  float x = 0;
  float y = 0;
  float z = 0;
};

// Angles in degrees: a full turn is 360.
struct AngleTriple {
  float first = 0;
  float second = 0;
  float third = 0;
};

}  // namespace keel
