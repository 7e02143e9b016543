// The memory size class: the machine sorted into one of six classes, 0 (largest) to 5
// (smallest), from its memory and thresholds in the configuration, or forced by a switch.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The class before anything was computed, and the answer when no threshold is set.
inline constexpr int32 kDefaultMemorySizeClass = 2;

// Where the thresholds live: keys of the main configuration file, whole gigabytes; a missing
// key or a value of 0 or less is not used.
inline constexpr const char16* kMemorySizeClassSection = u"MemorySizeClass";
inline constexpr const char16* kLargestClassMinGBKey = u"LargestClassMinGB";
inline constexpr const char16* kLargerClassMinGBKey = u"LargerClassMinGB";
inline constexpr const char16* kDefaultClassMinGBKey = u"DefaultClassMinGB";
inline constexpr const char16* kSmallerClassMinGBKey = u"SmallerClassMinGB";
inline constexpr const char16* kSmallestClassMinGBKey = u"SmallestClassMinGB";
// -memorysizeclass=<n> forces the class, whatever n is.
inline constexpr const char16* kMemorySizeClassSwitch = u"memorysizeclass";

struct MemorySizeThresholds {
  int32 largestClassMinGB = 0;   // class 0
  int32 largerClassMinGB = 0;    // class 1
  int32 defaultClassMinGB = 0;   // class 2
  int32 smallerClassMinGB = 0;   // class 3
  int32 smallestClassMinGB = 0;  // decides between classes 4 and 5
};

// The class, computed once per run of the process (PerRunValue's runs; every thread that asks
// first waits for the one computation and gets its answer). Reads the thresholds from the configuration store when it
// exists, the platform's memory figures and the switch.
int32 GetMemorySizeClass();

// The memory in whole gigabytes the classes are decided by: the smaller of the physical memory
// and the address limit, each rounded up, as a 32-bit count.
uint32 MemorySizeInGigabytes(uint64 physicalBytes, uint64 addressLimitBytes);
// The class for memoryGB under the thresholds: the largest class whose threshold is met,
// starting from defaultClass; a switch value other than -1 replaces it.
int32 ComputeMemorySizeClass(uint32 memoryGB, const MemorySizeThresholds& thresholds,
                             int32 defaultClass, int32 switchValue);
// The class's name; any value other than 1 to 5 takes the name of class 0.
const char16* MemorySizeClassName(int32 sizeClass);

}  // namespace keel
