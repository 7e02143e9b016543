/*
 * Builds Sobol direction tables at compile time and combines their entries with XOR to make
 * samples. The evaluate functions start from the seed and XOR one column for each set bit of the
 * index, and of the cell coordinates in the 2D and 3D forms. The next functions turn the previous
 * float back into its integer and XOR a single column. Both follow Gray-code order, so stepping
 * from index 0 gives the same values as evaluating each index, as long as the indices are taken
 * one by one.
 */
#include "keel/math/sobol.h"

#include <xmmintrin.h>

#include <array>

#include "keel/base/check.h"

namespace keel {

namespace {

// Direction numbers, 24-bit fractions, one per index bit. Dimension 0 is the van der Corput
// sequence; the others come from the primitive polynomials of degrees 1 to 6 (degree s,
// middle coefficients a) with every initial m equal to 1.
constexpr int32 kPolynomials[15][2] = {{1, 0},  {2, 1},  {3, 1},  {3, 2},  {4, 1},
                                       {4, 4},  {5, 2},  {5, 4},  {5, 7},  {5, 11},
                                       {5, 13}, {5, 14}, {6, 1},  {6, 13}, {6, 16}};

using DirectionTable = std::array<std::array<uint32, 32>, 16>;

// Entries 24 to 31 of each row stay zero. They let a 32-bit index be scanned without running off
// the row.
constexpr DirectionTable MakeDirections() {
  DirectionTable v{};
  for (int32 k = 0; k < 24; ++k) v[0][k] = 1u << (23 - k);
  for (int32 d = 1; d < 16; ++d) {
    const int32 s = kPolynomials[d - 1][0];
    const uint32 a = static_cast<uint32>(kPolynomials[d - 1][1]);
    // Counted from 1, like k in the recurrence; m[k] is odd and below 2^k.
    uint32 m[25] = {};
    for (int32 k = 1; k <= 24; ++k) {
      if (k <= s) {
        m[k] = 1;
        continue;
      }
      // Each new m depends on the s before it. For s = 2 and a = 1, m[3] is 1 ^ 4 from this line,
      // then ^ 2 from the middle coefficient, which makes 7.
      uint32 value = m[k - s] ^ (m[k - s] << s);
      for (int32 i = 1; i < s; ++i) {
        if ((a >> (s - 1 - i)) & 1u) value ^= m[k - i] << i;
      }
      m[k] = value;
    }
    // Puts m[k] / 2^k into 24 bits: m[3] = 7 becomes 7 << 21, the fraction 0.875.
    for (int32 k = 1; k <= 24; ++k) v[d][k - 1] = m[k] << (24 - k);
  }
  return v;
}

constexpr DirectionTable kDirections = MakeDirections();

// The evaluate form of a next-step row: entry j = V[j] ^ V[j - 1].
constexpr std::array<uint32, 32> GrayDifferences(const std::array<uint32, 32>& v) {
  std::array<uint32, 32> e{};
  for (int32 j = 0; j < 32; ++j) e[j] = v[j] ^ (j > 0 ? v[j - 1] : 0u);
  return e;
}

constexpr DirectionTable MakeEvaluate1D() {
  DirectionTable e{};
  for (int32 d = 0; d < 16; ++d) e[d] = GrayDifferences(kDirections[d]);
  return e;
}

// A step flips one Gray-code bit, so it needs the plain direction number. Evaluation scans the
// ordinary index bits and needs the differences: index 3 gives V[0] ^ (V[1] ^ V[0]) = V[1], and
// the Gray code of 3 is binary 10.
constexpr DirectionTable SobolNextTable1D = kDirections;
constexpr DirectionTable SobolTable1D = MakeEvaluate1D();

// Cell tables of D dimensions: row n at 24 - n bits. The index bits use the first direction
// numbers of dimensions 0..D-1 (columns D*n and up); the cell bits use those of dimensions
// D..2D-1 as a digital shift per cell (columns 0 .. D*n - 1).
template <int32 D, int32 Rows>
struct CellTables {
  uint32 next[Rows][32][D] = {};
  uint32 evaluate[Rows][32][D] = {};
  constexpr CellTables() {
    for (int32 n = 0; n < Rows; ++n) {
      for (int32 c = 0; c < D; ++c) {
        for (int32 j = 0; j + D * n < 32; ++j) next[n][j][c] = kDirections[c][j] >> n;
        for (int32 k = 0; k < D * n; ++k) evaluate[n][k][c] = kDirections[D + c][k] >> n;
        for (int32 j = 0; j + D * n < 32; ++j) {
          evaluate[n][D * n + j][c] = next[n][j][c] ^ (j > 0 ? next[n][j - 1][c] : 0u);
        }
      }
    }
  }
};

// The row counts match the cellBits limits checked by the public functions. At either limit the
// cell takes 30 of the 32 columns, leaving two for the index.
constexpr CellTables<2, 16> kCells2D;
constexpr CellTables<3, 11> kCells3D;

// The builtin is undefined for 0, so callers must return early for index 0.
int32 TrailingZeros(int32 i) { return __builtin_ctz(static_cast<uint32>(i)); }

// floor(x * scale) by the round-to-nearest conversion of 2 x scale - 0.5, halved.
uint32 FloorScaled(float x, float scale) {
  // With x * scale = 2.75 the conversion gets 5 and the shift gives 2; with 3 it gets 5.5, rounds
  // to 6 and gives 3. This relies on the default rounding mode of the SSE control register.
  return static_cast<uint32>(_mm_cvtss_si32(_mm_set_ss(2.0f * x * scale - 0.5f)) >> 1);
}

template <int32 D, int32 Rows>
void EvaluateCells(const CellTables<D, Rows>& tables, int32 index, int32 n, const int32* cell,
                   const int32* seed, float* out) {
  const uint32 mask = (1u << n) - 1u;
  uint32 v[D];
  // Shifting to the cell's resolution drops the low n bits of the seed.
  for (int32 c = 0; c < D; ++c) v[c] = (static_cast<uint32>(seed[c]) & 0xffffffu) >> n;
  int32 k = 0;
  for (int32 c = 0; c < D; ++c) {
    uint32 bits = static_cast<uint32>(cell[c]) & mask;
    // Each coordinate owns n columns: for n = 3, x uses 0 to 2 and y uses 3 to 5. Higher bits of
    // the coordinate are masked off.
    for (int32 column = k; bits != 0; ++column, bits >>= 1) {
      if (bits & 1u) {
        for (int32 l = 0; l < D; ++l) v[l] ^= tables.evaluate[n][column][l];
      }
    }
    k += n;
  }
  uint32 bits = static_cast<uint32>(index);
  // Index bits beyond the last column are ignored, so in 2D with n = 15 index 4 repeats index 0.
  for (int32 column = D * n; bits != 0 && column < 32; ++column, bits >>= 1) {
    if (bits & 1u) {
      for (int32 l = 0; l < D; ++l) v[l] ^= tables.evaluate[n][column][l];
    }
  }
  // v has at most 24 - n bits, so the conversion and the power-of-two scale are exact and the
  // result stays below 1.
  const float scale = 1.0f / static_cast<float>(1u << (24 - n));
  for (int32 c = 0; c < D; ++c) out[c] = static_cast<float>(v[c]) * scale;
}

// Takes no cell or seed: both are already mixed into the previous value, and XOR with one more
// column leaves them there.
template <int32 D, int32 Rows>
void NextInCell(const CellTables<D, Rows>& tables, int32 index, int32 n, const float* previous,
                float* out) {
  const float k = static_cast<float>(1u << (24 - n));
  const int32 column = TrailingZeros(index);
  for (int32 c = 0; c < D; ++c) {
    // Truncated in float first: a previous value outside [0, 1) cannot overflow the cast.
    const float scaled = std::trunc(previous[c] * k);
    // A NaN fails the comparisons and becomes 0, as negative values do.
    uint32 v = scaled > 0.0f && scaled < 16777216.0f ? static_cast<uint32>(scaled) : 0u;
    v = (v & 0xffffffu) ^ tables.next[n][column][c];
    out[c] = static_cast<float>(v) / k;
  }
}

}  // namespace

float SobolEvaluate1D(int32 index, int32 dimension, int32 seed) {
  KEEL_CHECKF(dimension >= 0 && dimension <= 15, "Sobol dimension %d out of 0..15", dimension);
  uint32 v = static_cast<uint32>(seed) & 0xffffffu;
  uint32 bits = static_cast<uint32>(index);
  for (int32 k = 0; bits != 0; ++k, bits >>= 1) {
    if (bits & 1u) v ^= SobolTable1D[dimension][k];
  }
  return static_cast<float>(v) * (1.0f / 16777216.0f);
}

float SobolNext1D(int32 index, int32 dimension, float previous) {
  if (index == 0) return previous;
  KEEL_CHECKF(dimension >= 0 && dimension <= 15, "Sobol dimension %d out of 0..15", dimension);
  // The order of the comparisons turns NaN into 0. A value of 1 scales to 2^24, which the mask
  // below wraps to 0.
  const float clamped = previous > 0.0f ? (previous < 1.0f ? previous : 1.0f) : 0.0f;
  uint32 v = FloorScaled(clamped, 16777216.0f) & 0xffffffu;
  v ^= SobolNextTable1D[dimension][TrailingZeros(index)];
  return static_cast<float>(v) * (1.0f / 16777216.0f);
}

Float2 SobolEvaluate2D(int32 index, int32 cellBits, const Int2& cell, const Int2& seed) {
  KEEL_CHECKF(cellBits >= 0 && cellBits <= 15, "Sobol cell bits %d out of 0..15", cellBits);
  Float2 out;
  // The helper indexes from the x member, so the members must stay adjacent and in this order.
  EvaluateCells(kCells2D, index, cellBits, &cell.x, &seed.x, &out.x);
  return out;
}

Float2 SobolNext2D(int32 index, int32 cellBits, const Float2& previous) {
  if (index == 0) return previous;
  KEEL_CHECKF(cellBits >= 0 && cellBits <= 15, "Sobol cell bits %d out of 0..15", cellBits);
  Float2 out;
  NextInCell(kCells2D, index, cellBits, &previous.x, &out.x);
  return out;
}

Float3 SobolEvaluate3D(int32 index, int32 cellBits, const Int3& cell, const Int3& seed) {
  KEEL_CHECKF(cellBits >= 0 && cellBits <= 10, "Sobol cell bits %d out of 0..10", cellBits);
  Float3 out;
  EvaluateCells(kCells3D, index, cellBits, &cell.x, &seed.x, &out.x);
  return out;
}

Float3 SobolNext3D(int32 index, int32 cellBits, const Float3& previous) {
  if (index == 0) return previous;
  KEEL_CHECKF(cellBits >= 0 && cellBits <= 10, "Sobol cell bits %d out of 0..10", cellBits);
  Float3 out;
  NextInCell(kCells3D, index, cellBits, &previous.x, &out.x);
  return out;
}

}  // namespace keel
