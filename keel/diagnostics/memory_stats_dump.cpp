/*
 * Takes the platform's memory figures in one query and prints them to a log device as five lines
 * in MiB, which the global allocator's own statistics can follow. Totals and used amounts that are
 * not read directly are worked out from the other figures of the same query, so the lines agree
 * with one another.
 */
#include "keel/diagnostics/memory_stats_dump.h"

#include "keel/base/log_channels.h"
#include "keel/memory/allocator.h"
#include "keel/memory/memory_front_end.h"
#include "keel/platform/platform_information.h"

namespace keel {
namespace {

constexpr const char16* kPlatformName = u"Linux64";
// A factor to multiply by, not a divisor: 3145728 bytes times it give 3.0.
constexpr double kMebibyte = 1.0 / (1024.0 * 1024.0);

// The figures of PlatformMemoryStatistics this dump reads.
enum Figure : int32 {
  // The enumerators index PlatformMemoryStatistics::values, so each must match the slot that the
  // query fills.
  kPhysicalTotal = 0,
  kPhysicalUsedByProcess = 8,
  kPhysicalPeakOfProcess = 9,
  kVirtualUsedByProcess = 10,
  kVirtualPeakOfProcess = 11,
  kPhysicalAvailable = 12,
  kVirtualAvailable = 13,
};

// The count must not be negative, since the cast to uint64 would make it huge. Float keeps 24
// significant bits, so 16777217 bytes count as 16777216 and print as 16.00.
double Mebibytes(int64 bytes) {
  return static_cast<double>(static_cast<float>(static_cast<uint64>(bytes))) * kMebibyte;
}

}  // namespace

int32 memoryStatsReport = 1;

void DumpPlatformMemoryStats(LogDevice* device) {
  if (memoryStatsReport == 0 || device == nullptr) return;
  PlatformMemoryStatistics figures{};
  QueryPlatformMemoryStatistics(&figures);
  const int64* v = figures.values;
  const NameValue* channel = &MemoryLog.name;
  const int64 physicalTotal = v[kPhysicalTotal];
  const int64 physicalAvailable = v[kPhysicalAvailable];
  // Linux sets no limit of its own on the address space: what is in use and what is left make
  // the whole.
  const int64 virtualAvailable = v[kVirtualAvailable];
  // With 300 MB in use and 700 MB left the total is 1000 MB, and the used figure printed below,
  // total less available, is the 300 MB again.
  const int64 virtualTotal = v[kVirtualUsedByProcess] + virtualAvailable;
  device->PrintFormatted(channel, kLogLevelLog, u"Platform memory statistics for %s", kPlatformName);
  device->PrintFormatted(channel, kLogLevelLog, u"Process physical memory: %.2f MB used, %.2f MB peak",
                         Mebibytes(v[kPhysicalUsedByProcess]), Mebibytes(v[kPhysicalPeakOfProcess]));
  device->PrintFormatted(channel, kLogLevelLog, u"Process virtual memory: %.2f MB used, %.2f MB peak",
                         Mebibytes(v[kVirtualUsedByProcess]), Mebibytes(v[kVirtualPeakOfProcess]));
  device->PrintFormatted(channel, kLogLevelLog,
                         u"Physical memory: %.2f MB used, %.2f MB free, %.2f MB total",
                         Mebibytes(physicalTotal - physicalAvailable), Mebibytes(physicalAvailable),
                         Mebibytes(physicalTotal));
  device->PrintFormatted(channel, kLogLevelLog,
                         u"Virtual memory: %.2f MB used, %.2f MB free, %.2f MB total",
                         Mebibytes(virtualTotal - virtualAvailable), Mebibytes(virtualAvailable),
                         Mebibytes(virtualTotal));
}

void DumpPlatformAndAllocatorStats(LogDevice* device) {
  DumpPlatformMemoryStats(device);
  if (Allocator* allocator = GetGlobalAllocator()) allocator->DumpStatistics(device);
}

}  // namespace keel
