// Seeds of the cells of a 16 x 16 tile and a hash of sixteen words.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The XOR of fixed per-bit constants for the set bits of x and y (both below 16, checked);
// index 0 or 1 (checked) picks one of two constant rows.
uint16 TileCellSeed16(int32 x, int32 y, int32 index);
// The XOR over i of (words[i] + i), with 32-bit wrap-around.
uint32 Words16Hash(const uint32 words[16]);

}  // namespace keel
