// Size classes of the pooled allocators: the record of one class, how its span is sized from
// the page size, and the standard list of classes the range-based allocators start from.
#pragma once

#include "keel/base/types.h"

namespace keel {

struct PoolClassSpec {
  uint32 blockSize = 0;      // a multiple of the class alignment
  uint16 blocksPerSpan = 0;  // pagesPerSpan * page / blockSize
  uint8 pagesPerSpan = 0;    // 1 to 255 pages of the operating system
};

// The listed sizes of the standard class list, 49 in all.
inline constexpr uint32 kStandardListedClassCount = 49;
// The largest listed size; every standard list continues above it in steps.
inline constexpr uint32 kLargestListedClassSize = 0x7000;

// Fills one class record: a span is the smallest whole number of pages that holds a whole
// multiple of targetUnits units of unitSize bytes.
void MakePoolClassSpec(PoolClassSpec& out, uint32 blockSize, uint64 osPageSize, uint8 targetUnits,
                       uint32 unitSize, uint32 alignment);

// Writes the 49 listed classes, sorted, then one class per step from unitSize + 0x7000 up to
// largestSize, each one unit per step of its size; out needs room for all. Returns the count.
uint8 BuildStandardSizeClasses(uint64 osPageSize, PoolClassSpec* out, uint32 unitSize,
                               uint32 alignment, uint32 largestSize, uint32 step);

// Sorts by block size, ascending.
void SortPoolClassSpecs(PoolClassSpec* specs, int32 count);

}  // namespace keel
