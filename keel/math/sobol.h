// Low-discrepancy (Sobol) samples: one dimension of sixteen at an index, and two- and
// three-dimensional samples inside one cell of a 2^n grid, each with a next-point step that
// updates the previous value in Gray-code order.
#pragma once

#include "keel/math/math_types.h"

namespace keel {

struct Int2 {
  int32 x, y;
};
struct Int3 {
  int32 x, y, z;
};

// In [0, 1); dimension 0..15 (checked). The seed's low 24 bits shift the sequence.
float SobolEvaluate1D(int32 index, int32 dimension, int32 seed);
// The value at index from the value at index - 1.
float SobolNext1D(int32 index, int32 dimension, float previous);
// Cell-local coordinates in [0, 1)^2 of the sample at index in cell (cellBits 0..15).
Float2 SobolEvaluate2D(int32 index, int32 cellBits, const Int2& cell, const Int2& seed);
Float2 SobolNext2D(int32 index, int32 cellBits, const Float2& previous);
// The same in three dimensions (cellBits 0..10).
Float3 SobolEvaluate3D(int32 index, int32 cellBits, const Int3& cell, const Int3& seed);
Float3 SobolNext3D(int32 index, int32 cellBits, const Float3& previous);

}  // namespace keel
