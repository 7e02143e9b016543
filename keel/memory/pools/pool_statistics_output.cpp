/*
 * Formats a statistics line on the stack for an installed printer, and separately adds a pool's
 * figures to a collection. The printer is loaded once per line, so the null test and the call use
 * the same function even if another is installed meanwhile. The line's buffer lasts only until the
 * printer returns.
 */
#include "keel/memory/pools/pool_statistics_output.h"

#include <atomic>

#include "keel/base/wide_format.h"
#include "keel/memory/allocator.h"
#include "keel/memory/allocator_statistics.h"
#include "keel/memory/pools/span_engine.h"

namespace keel {
namespace {

constinit std::atomic<PoolStatisticsPrinter> g_printer{nullptr};

}  // namespace

void SetPoolStatisticsPrinter(PoolStatisticsPrinter printer) {
  g_printer.store(printer, std::memory_order_release);
}

void PrintPoolStatisticsPacked(LogDevice* out, const char16* format, const FormatArg* args, int32 argCount) {
  PoolStatisticsPrinter printer = g_printer.load(std::memory_order_acquire);
  if (printer == nullptr || out == nullptr) return;
  char16 line[1024];
  const int32 written = WideFormatPacked(line, 1024, format, args, argCount);
  if (written < 0) return;
  // A result of 40 ends the line at index 40; 1023 or more ends it at 1023, the array's last unit.
  line[written < 1023 ? written : 1023] = 0;
  printer(out, line);
}

void DumpStatisticsBuffered(Allocator& allocator, LogDevice* out) {
  (void)out;
  allocator.CheckHeap();  // its answer is not needed: damage is reported by its own checks
}

void CollectPoolStatistics(AllocatorStatistics* out, SpanEngine& engine, const PoolStatisticsNames& names) {
  if (out == nullptr) return;
  const int64 inUse = engine.BytesInUse();
  const SpanEngine::Figures f = engine.GetFigures();
  out->Add(names.bytesInUse, inUse);
  out->Add(names.committedSpanBytes, f.committedSpanBytes);
  out->Add(names.largeRequestedBytes, f.largeRequestedBytes);
  out->Add(names.largeCommittedBytes, f.largeCommittedBytes);
  out->Add(kPooledBytesInUseName, inUse + f.largeRequestedBytes);
  // Kept blocks have no entry of their own: spans 64, large 32 and kept 16 give 112.
  out->Add(kPooledBytesCommittedName, f.committedSpanBytes + f.largeCommittedBytes + f.keptLargeBytes);
}

}  // namespace keel
