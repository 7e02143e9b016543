/*
 * Turns raw cpuid answers into a ProcessorDescription. DescribeProcessor reads its leaves through
 * a function pointer, so the same decoding works on the real instruction or on a table. A leaf
 * without an answer leaves its fields zero, except the line size, which takes the fallback.
 * GetProcessorDescription supplies the real query and the system's fallback, and keeps the one
 * result for later calls.
 */
#include "keel/base/processor_description.h"

#include <unistd.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace keel {
namespace {

constexpr uint32 kExtendedLeaves = 0x80000000u;
constexpr uint32 kLastBrandLeaf = 0x80000004u;
constexpr uint32 kCacheLeaf = 0x80000006u;
constexpr int32 kDefaultLineSize = 64;

bool IsPowerOfTwo(int32 value) { return value > 0 && (value & (value - 1)) == 0; }

void StoreWord(char* out, uint32 word) { std::memcpy(out, &word, sizeof word); }

bool QueryThisProcessor(uint32 leaf, CpuidRegisters* out) {
#if defined(__x86_64__) || defined(__i386__)
  // __get_cpuid refuses a leaf beyond the highest of its range.
  return __get_cpuid(leaf, &out->a, &out->b, &out->c, &out->d) != 0;
#else
  (void)leaf;
  (void)out;
  return false;
#endif
}

}  // namespace

ProcessorDescription DescribeProcessor(CpuidQuery query, int32 fallbackLineSize) {
  ProcessorDescription description;
  CpuidRegisters r;
  if (query(0, &r)) {
    // Leaf 0 spells the vendor in the order b, d, c; the array's thirteenth byte stays zero and
    // ends the text.
    StoreWord(description.vendor, r.b);
    StoreWord(description.vendor + 4, r.d);
    StoreWord(description.vendor + 8, r.c);
  }
  uint32 highestExtended = 0;
  if (query(kExtendedLeaves, &r)) highestExtended = r.a;
  if (highestExtended >= kLastBrandLeaf) {
    for (uint32 leaf = kExtendedLeaves + 2; leaf <= kLastBrandLeaf; ++leaf) {
      CpuidRegisters part;
      if (!query(leaf, &part)) {
        // Wipes the parts already stored, so that a partly read brand is not taken for a whole
        // one.
        std::memset(description.brand, 0, sizeof description.brand);
        break;
      }
      // Each leaf holds 16 characters: leaf 0x80000003 gives (3 - 2) * 16 = 16, the second part.
      char* out = description.brand + (leaf - kExtendedLeaves - 2) * 16;
      StoreWord(out, part.a);
      StoreWord(out + 4, part.b);
      StoreWord(out + 8, part.c);
      StoreWord(out + 12, part.d);
    }
  }
  if (query(1, &r)) {
    description.signature = static_cast<int32>(r.a);
    description.features = static_cast<int32>(r.c);
  }
  int32 lineSize = 0;
  if (highestExtended >= kCacheLeaf && query(kCacheLeaf, &r)) {
    // The line size is the low byte alone: 0x01006040 gives 0x40, 64 bytes.
    lineSize = static_cast<int32>(r.c & 0xff);
  }
  description.cacheLineSize = IsPowerOfTwo(lineSize) ? lineSize : fallbackLineSize;
  return description;
}

const ProcessorDescription& GetProcessorDescription() {
  static const ProcessorDescription description = [] {
    const long systemLine = sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
    // The range is checked before the cast, so narrowing from long loses nothing.
    const int32 fallback = systemLine > 0 && systemLine <= 4096 &&
                                   IsPowerOfTwo(static_cast<int32>(systemLine))
                               ? static_cast<int32>(systemLine)
                               : kDefaultLineSize;
    return DescribeProcessor(&QueryThisProcessor, fallback);
  }();
  return description;
}

}  // namespace keel
