// Where the pooled allocators' statistics lines go: the log devices live on a floor above,
// which installs the printer; without one DumpStatistics writes nothing.
#pragma once

#include "keel/base/types.h"

namespace keel {

class LogDevice;

using PoolStatisticsPrinter = void (*)(LogDevice* out, const char16* line);
void SetPoolStatisticsPrinter(PoolStatisticsPrinter printer);

// Formats one line (cut at 1023 units) and hands it to the printer.
void PrintPoolStatistics(LogDevice* out, const char16* format, ...);

}  // namespace keel
