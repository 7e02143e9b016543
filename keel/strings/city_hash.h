// CityHash v1.1: the fast non-cryptographic hashes of pooled strings and 16-byte identifiers.
// Results equal the published reference for every input (little-endian loads).
#pragma once

#include "keel/base/types.h"

namespace keel {

uint32 CityHash32(const void* data, uint32 length);
uint64 CityHash64(const void* data, uint32 length);
// CityHash64WithSeeds (data, length, 0x9AE16A3B2F90404F, seed).
uint64 CityHash64WithSeed(const void* data, uint32 length, uint64 seed);
// The 128-to-64-bit mix of (CityHash64 (data, length) - seed0, seed1).
uint64 CityHash64WithSeeds(const void* data, uint32 length, uint64 seed0, uint64 seed1);

}  // namespace keel
