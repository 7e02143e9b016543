/*
 * Works out how many operating system pages a span of one block size takes and how many blocks it
 * holds, and builds the standard class list from that. The list begins with a fixed table grouped
 * by span target, is sorted, and then grows by stepped sizes; both parts go through
 * MakePoolClassSpec. Checks come before values are narrowed to the 8 or 16 bits of their fields.
 */
#include "keel/memory/pools/pool_class_spec.h"

#include "keel/base/check.h"
#include "keel/containers/sorting.h"

namespace keel {
namespace {

// Slots past count are zero and are not read.
struct ListedSizes {
  uint8 targetUnits;
  uint8 count;
  uint32 sizes[25];
};

// Grouped by the span each size asks for, one to seven units; within a group the sizes are
// picked so that whole blocks fill the span with little left over.
constexpr ListedSizes kListedSizes[] = {
    {1, 25, {16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 256, 288, 320,
             352, 384, 448, 512, 576, 640, 704}},
    {2, 5, {816, 1024, 1168, 1360, 1632}},
    {3, 6, {2048, 2448, 3072, 4096, 6144, 12288}},
    {4, 3, {5456, 8192, 16384}},
    {5, 3, {6816, 10240, 20480}},
    {6, 1, {24576}},
    {7, 6, {4768, 5728, 7168, 9552, 14336, 28672}},
};

}  // namespace

void MakePoolClassSpec(PoolClassSpec& out, uint32 blockSize, uint64 osPageSize, uint8 targetUnits,
                       uint32 unitSize, uint32 alignment) {
  out.blockSize = blockSize;
  // The mask finds whole multiples only when unitSize is a power of two.
  KEEL_CHECK_MSG(unitSize != 0 && (osPageSize & (unitSize - 1)) == 0 && osPageSize >= unitSize,
                 "the page size must be a multiple of the class unit");
  KEEL_CHECK_MSG(alignment != 0 && blockSize % alignment == 0,
                 "a class size must be a multiple of the alignment");
  KEEL_CHECK_MSG(targetUnits != 0, "a class needs a span target");
  const uint64 unitsPerPage = osPageSize / unitSize;
  uint32 pages = 0;
  // Ends after targetUnits pages at the latest, since that many pages hold a multiple of
  // targetUnits. With 64 KiB pages, 4 KiB units and a target of 6, the units go 16, 32, 48, and
  // the span is 3 pages.
  for (;;) {
    KEEL_CHECK_MSG(pages < 255, "no span of 255 pages or fewer fits the class target");
    ++pages;
    const uint64 units = pages * unitsPerPage;
    if (units >= targetUnits && units % targetUnits == 0) break;
  }
  const uint64 blocks = pages * osPageSize / blockSize;
  KEEL_CHECK_MSG(blocks <= 0xFFFF, "a span holds 65,535 blocks at most");
  out.pagesPerSpan = static_cast<uint8>(pages);
  out.blocksPerSpan = static_cast<uint16>(blocks);
}

void SortPoolClassSpecs(PoolClassSpec* specs, int32 count) {
  IntroSort(specs, count,
            [](const PoolClassSpec& a, const PoolClassSpec& b) { return a.blockSize < b.blockSize; });
}

uint8 BuildStandardSizeClasses(uint64 osPageSize, PoolClassSpec* out, uint32 unitSize,
                               uint32 alignment, uint32 largestSize, uint32 step) {
  uint32 count = 0;
  for (const ListedSizes& group : kListedSizes) {
    for (uint32 i = 0; i < group.count; ++i) {
      MakePoolClassSpec(out[count++], group.sizes[i], osPageSize, group.targetUnits, unitSize,
                        alignment);
    }
  }
  KEEL_CHECK(count == kStandardListedClassCount);
  // The groups overlap in size (4,768 of the seven-unit group lies between 4,096 and 5,456), so
  // the largest size is last only after sorting.
  SortPoolClassSpecs(out, static_cast<int32>(count));
  KEEL_CHECK_MSG(out[count - 1].blockSize == kLargestListedClassSize &&
                     ((unitSize - 1) & kLargestListedClassSize) == 0,
                 "the standard class list must end at 0x7000 and suit the unit");
  // A step of 0 is accepted only when the loop below has nothing to write.
  KEEL_CHECK_MSG(step != 0 || largestSize < unitSize + kLargestListedClassSize,
                 "the class step must not be 0");
  // Stepped sizes start above the last listed one and keep growing, so the list stays sorted
  // without another pass. The 64-bit counter does not wrap when largestSize is near the 32-bit
  // limit.
  for (uint64 size = uint64{unitSize} + kLargestListedClassSize; size <= largestSize; size += step) {
    KEEL_CHECK_MSG(count < 255, "a class list holds 255 classes at most");
    const uint64 target = size / unitSize;
    KEEL_CHECK_MSG(target <= 255, "a class span target must fit 8 bits");
    MakePoolClassSpec(out[count++], static_cast<uint32>(size), osPageSize, static_cast<uint8>(target),
                      unitSize, alignment);
  }
  KEEL_CHECK_MSG(count <= 255, "a class list holds 255 classes at most");
  return static_cast<uint8>(count);
}

}  // namespace keel
