#include "keel/memory/out_of_memory.h"

#include "keel/diagnostics/log_formatted.h"
#include "keel/startup/log_channels.h"

namespace keel {

void OutOfMemoryReport(uint64 size, uint32 alignment) {
  KEEL_LOG_FATAL(MemoryLog, u"Out of memory: %llu bytes requested with alignment %u.",
                 static_cast<unsigned long long>(size), alignment);
}

}  // namespace keel
