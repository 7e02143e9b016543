// Where the pooled allocators' statistics lines go: the log devices live on a floor above,
// which installs the printer; without one DumpStatistics writes nothing.
#pragma once

#include "keel/base/types.h"
#include "keel/base/wide_format.h"

namespace keel {

class Allocator;
class AllocatorStatistics;
class LogDevice;
class SpanEngine;

using PoolStatisticsPrinter = void (*)(LogDevice* out, const char16* line);
// The engine of PrintPoolStatistics, over packed arguments.
void PrintPoolStatisticsPacked(LogDevice* out, const char16* format, const FormatArg* args, int32 argCount);
void SetPoolStatisticsPrinter(PoolStatisticsPrinter printer);

// Formats one line (cut at 1023 units) and hands it to the printer. The format is checked
// against the arguments' types when the caller compiles (CheckedFormat).
template <class... Args>
void PrintPoolStatistics(LogDevice* out, CheckedFormat<std::type_identity_t<Args>...> format, const Args&... args) {
  const PackedFormatArgs<Args...> packed(args...);
  PrintPoolStatisticsPacked(out, format.Text(), packed.Data(), packed.Count());
}

// The statistics body of a pooled allocator that prints no lines of its own: it runs the
// allocator's heap check, which reports any damage it finds, and writes nothing to out.
void DumpStatisticsBuffered(Allocator& allocator, LogDevice* out);

// The names of an allocator's own four statistics entries.
struct PoolStatisticsNames {
  const char16* bytesInUse;
  const char16* committedSpanBytes;
  const char16* largeRequestedBytes;
  const char16* largeCommittedBytes;
};
// The two totals every pooled allocator adds under the same names.
inline constexpr const char16* kPooledBytesInUseName = u"PooledBytesInUse";
inline constexpr const char16* kPooledBytesCommittedName = u"PooledBytesCommitted";

// Adds the allocator's four figures, then bytes in use (pooled and large) and bytes committed
// (spans, large blocks and the large blocks kept for reuse) as the two totals.
void CollectPoolStatistics(AllocatorStatistics* out, SpanEngine& engine, const PoolStatisticsNames& names);

}  // namespace keel
