// What the pooled allocators, on a floor below, get from the floors above: the broadcast that
// flushes every thread's cache, the log device output of their statistics, and the console
// variables of the flush time limits. Installed when the library loads.
#include "keel/diagnostics/console/console_flags.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/diagnostics/log_device.h"
#include "keel/memory/pools/hashed_pool_allocator.h"
#include "keel/memory/pools/pool_flush_broadcast.h"
#include "keel/memory/pools/pool_statistics_output.h"
#include "keel/memory/pools/range_pool_allocator.h"
#include "keel/tasks/broadcast.h"

namespace keel {
namespace {

void BroadcastFlush(PoolFlush flush, void* context) {
  // Every worker and every named task thread, whatever sets are enabled.
  BroadcastToAllThreads(true, true, [flush, context](int32) { flush(context); });
}

const bool g_installed = [] {
  SetPoolFlushBroadcast(&BroadcastFlush);
  SetPoolStatisticsPrinter([](LogDevice* out, const char16* line) { out->PrintLine(line); });
  return true;
}();

// The variables own their values; each accepted set stores the new limit where the flushing
// threads read it. Console input shows them without setting them.
constexpr const char16* kFlushWarningHelp =
    u"Seconds one thread-cache flush of a pooled allocator may take before it warns.";

ConsoleVariableHandle g_flushTimeWarning{
    u"flushTimeWarningSeconds", flushTimeWarningSeconds.load(), kFlushWarningHelp,
    ConsoleVariable::ChangeCallback::BindFunction(
        [](ConsoleVariable* variable) { flushTimeWarningSeconds.store(variable->GetFloat()); }),
    ConsoleFlags::ReadOnly};

ConsoleVariableHandle g_hashedPoolFlushWarning{
    u"hashedPoolFlushWarningSeconds", HashedPoolFlushWarningSeconds.load(), kFlushWarningHelp,
    ConsoleVariable::ChangeCallback::BindFunction(
        [](ConsoleVariable* variable) { HashedPoolFlushWarningSeconds.store(variable->GetFloat()); }),
    ConsoleFlags::ReadOnly};

}  // namespace
}  // namespace keel
