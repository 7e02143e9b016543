/*
 * Sorts the machine into a memory size class once per run. The first GetMemorySizeClass of a run
 * takes the lock, gathers thresholds, memory figures and the switch, lets ComputeMemorySizeClass
 * decide from those plain values, then stores and logs the answer. Later calls in the run return
 * the stored class without the lock.
 */
#include "keel/config/memory_size_class.h"

#include <atomic>
#include <mutex>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/virtual_memory.h"
#include "keel/config/ini_store.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/per_run_value.h"

namespace keel {
namespace {

constexpr uint64 kGigabyte = uint64{1} << 30;

// Divides before rounding up, because adding kGigabyte - 1 first could wrap for sizes near the top
// of uint64. One byte over 8 GB gives 8 + 1 = 9.
uint64 CeilGigabytes(uint64 bytes) { return bytes / kGigabyte + (bytes % kGigabyte != 0 ? 1 : 0); }

// Without a store the result is 0, which ComputeMemorySizeClass takes as a threshold not set.
int32 ReadThreshold(const char16* key) {
  int32 value = 0;
  if (GlobalConfigStore != nullptr) {
    GlobalConfigStore->GetInt(kMemorySizeClassSection, key, &value, GlobalIniFileNames[0]);
  }
  return value;
}

std::atomic<int32> g_memorySizeClass{kDefaultMemorySizeClass};
// The run (CurrentRunOfValues) the class was computed for, 0 before the first; the lock makes
// a thread that arrives while another computes wait for the answer.
std::atomic<uint32> g_computedRun{0};
std::mutex g_computing;

// Called with g_computing held. It leaves g_computedRun alone; the caller sets that once the class
// is stored.
void ComputeOnce() {
  MemorySizeThresholds thresholds;
  thresholds.largestClassMinGB = ReadThreshold(kLargestClassMinGBKey);
  thresholds.largerClassMinGB = ReadThreshold(kLargerClassMinGBKey);
  thresholds.defaultClassMinGB = ReadThreshold(kDefaultClassMinGBKey);
  thresholds.smallerClassMinGB = ReadThreshold(kSmallerClassMinGBKey);
  thresholds.smallestClassMinGB = ReadThreshold(kSmallestClassMinGBKey);

  PlatformMemoryFigures figures;
  QueryPlatformMemoryFigures(&figures);
  const PlatformMemoryConstants& constants = figures.constants;
  const uint32 memoryGB =
      MemorySizeInGigabytes(constants.physicalBytes, constants.addressLimitBytes);

  // -1 stands for no switch, here and in ComputeMemorySizeClass.
  int32 switchValue = -1;
  CommandLineSwitchValue(CurrentCommandLine(), kMemorySizeClassSwitch, &switchValue);

  const int32 sizeClass =
      ComputeMemorySizeClass(memoryGB, thresholds, kDefaultMemorySizeClass, switchValue);
  // Relaxed is enough: the release store of g_computedRun that follows publishes the class to
  // threads that load it with acquire.
  g_memorySizeClass.store(sizeClass, std::memory_order_relaxed);

  if (switchValue == -1) {
    KEEL_LOG(GeneralLog, kLogLevelDisplay,
             u"Memory size class %s: %u GB (physical %llu bytes, address limit %llu bytes, "
             u"%u GB installed); thresholds %d, %d, %d, %d GB.",
             MemorySizeClassName(sizeClass), memoryGB,
             static_cast<unsigned long long>(constants.physicalBytes),
             static_cast<unsigned long long>(constants.addressLimitBytes), constants.physicalGB,
             thresholds.largestClassMinGB, thresholds.largerClassMinGB,
             thresholds.defaultClassMinGB, thresholds.smallerClassMinGB);
  } else {
    KEEL_LOG(GeneralLog, kLogLevelDisplay,
             u"Memory size class %s set by -%s: %u GB (physical %llu bytes, address limit %llu "
             u"bytes, %u GB installed).",
             MemorySizeClassName(sizeClass), kMemorySizeClassSwitch, memoryGB,
             static_cast<unsigned long long>(constants.physicalBytes),
             static_cast<unsigned long long>(constants.addressLimitBytes), constants.physicalGB);
  }
}

}  // namespace

uint32 MemorySizeInGigabytes(uint64 physicalBytes, uint64 addressLimitBytes) {
  const auto physical = static_cast<uint32>(CeilGigabytes(physicalBytes));
  const auto address = static_cast<uint32>(CeilGigabytes(addressLimitBytes));
  return physical < address ? physical : address;
}

int32 ComputeMemorySizeClass(uint32 memoryGB, const MemorySizeThresholds& thresholds,
                             int32 defaultClass, int32 switchValue) {
  // The test for a positive threshold comes first because every memory size would meet a threshold
  // of 0.
  auto meets = [memoryGB](int32 threshold) {
    return threshold > 0 && memoryGB >= static_cast<uint32>(threshold);
  };
  int32 sizeClass = defaultClass;
  // Only a set smaller-class threshold can move the class below the default. With 16 GB and a
  // threshold of 24, a smallest-class threshold of 12 gives class 4 and one of 20 gives class 5.
  if (thresholds.smallerClassMinGB > 0) {
    if (meets(thresholds.smallerClassMinGB)) {
      sizeClass = 3;
    } else if (thresholds.smallestClassMinGB > 0 &&
               memoryGB < static_cast<uint32>(thresholds.smallestClassMinGB)) {
      sizeClass = 5;
    } else {
      sizeClass = 4;
    }
  }
  // The order matters: each larger class overwrites the one before. With 64 GB and thresholds 64,
  // 32, 16, 8 and 4 the class goes 3, 2, 1, 0.
  if (meets(thresholds.defaultClassMinGB)) sizeClass = 2;
  if (meets(thresholds.largerClassMinGB)) sizeClass = 1;
  if (meets(thresholds.largestClassMinGB)) sizeClass = 0;
  return switchValue != -1 ? switchValue : sizeClass;
}

const char16* MemorySizeClassName(int32 sizeClass) {
  static const char16* const kNames[] = {u"Largest", u"Larger", u"Default",
                                         u"Smaller", u"Small",  u"Smallest"};
  // The switch can force a number outside the table, so the range is checked before indexing.
  return sizeClass >= 1 && sizeClass <= 5 ? kNames[sizeClass] : kNames[0];
}

int32 GetMemorySizeClass() {
  // Computed once per run behind the lock before anyone reads it: a thread that arrives while
  // the first computes waits for the answer instead of reading the default.
  const uint32 run = CurrentRunOfValues();
  if (g_computedRun.load(std::memory_order_acquire) != run) {
    std::lock_guard<std::mutex> hold(g_computing);
    // Checked again under the lock, since another thread may have finished this run's computation
    // while this one waited.
    if (g_computedRun.load(std::memory_order_relaxed) != run) {
      ComputeOnce();
      g_computedRun.store(run, std::memory_order_release);
    }
  }
  return g_memorySizeClass.load(std::memory_order_relaxed);
}

}  // namespace keel
