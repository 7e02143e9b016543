// The console variables and commands of the floors below the console (memory and diagnostics):
// their values and handlers live there; the console registers them here, when the library loads.
#include "keel/base/types.h"
#include "keel/diagnostics/console/console_command.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/diagnostics/log_channel_registry.h"
#include "keel/diagnostics/memory_stats_dump.h"
#include "keel/diagnostics/log_device.h"
#include "keel/memory/block_pool_settings.h"
#include "keel/memory/race_test_delay.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// Sizes and counts read when the read service starts and carves its pools: a negative value
// is refused, and a change takes effect at the next start.
constexpr uint32 kBlockPoolFlags = ConsoleFlags::NotNegative | ConsoleFlags::ReadAtServiceStart;

ConsoleReferenceHandle g_blockPoolVariables[] = {
    {u"readBlockKilobytes", &readBlockKilobytes, u"The read service's block size, in kilobytes.",
     kBlockPoolFlags},
    {u"blockBufferPoolMegabytes", &blockBufferPoolMegabytes,
     u"The size of the read service's buffer pool, in megabytes.", kBlockPoolFlags},
    {u"blockBufferPoolAlignment", &blockBufferPoolAlignment,
     u"The alignment of the read service's buffer pool, in bytes (a power of two).",
     kBlockPoolFlags},
    {u"recentBlockCacheMegabytes", &recentBlockCacheMegabytes,
     u"The size of the read service's recent-block cache, in megabytes; 0: no cache.",
     kBlockPoolFlags},
    {u"chunkScratchBufferCount", &chunkScratchBufferCount,
     u"How many decompression scratch records the read service keeps.", kBlockPoolFlags},
};

void OnRaceTestDelaysChanged(ConsoleVariable* variable) { SetRaceTestDelays(variable->GetInt()); }

ConsoleVariableHandle g_raceTestDelaysVariable(
    u"raceTestDelays", 0,
    u"Non-zero: the lock-free lists and queues pause at random wherever another thread could "
    u"slip in, to make rare interleavings common.",
    ConsoleVariable::ChangeCallback::BindFunction(&OnRaceTestDelaysChanged),
    ConsoleFlags::Restricted);

ConsoleReferenceHandle g_memoryStatsReportVariable(
    u"memoryStatsReport", &memoryStatsReport,
    u"Non-zero: the memory statistics dump starts with the platform's memory figures of the "
    u"process and the machine.");

void DumpMemoryStatistics(const ConsoleArguments&, LogDevice& output) {
  DumpPlatformAndAllocatorStats(&output);
}

ConsoleCommandHandle g_memoryStatsCommand(
    u"mem.Stats",
    u"Prints the platform's memory figures (unless memoryStatsReport is 0) and the global "
    u"allocator's statistics.",
    ConsoleArgsOutputHandler::BindFunction(&DumpMemoryStatistics));

// The log channel registry reads the whole line, its own command word included.
void ConsoleLogCommand(const ConsoleArguments& arguments, LogDevice& output) {
  WideString command(u"log");
  for (const WideString& argument : arguments) {
    command.AppendFormatted(u"%s", u" ");
    command.AppendFormatted(u"%s", argument);
  }
  if (LogChannelRegistry* registry = LogChannelRegistry::TryGet()) {
    registry->HandleConsoleCommand(nullptr, command.Chars(), output);
  }
}

ConsoleCommandHandle g_logCommand(
    u"log", u"Shows and changes the levels of the log channels; \"log\" alone explains it.",
    ConsoleArgsOutputHandler::BindFunction(&ConsoleLogCommand));

}  // namespace
}  // namespace keel
