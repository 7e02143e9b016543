/*
 * Fills one process-wide id with random data during static initialization and hands it out by
 * reference.
 */
#include "keel/startup/crash_report_guid.h"

namespace keel {
namespace {

UniqueId g_crashReportGuid;

// Must stay below the id, because initializers in one file run from top to bottom.
const bool g_made = (InitReportGuidAtStart(), true);

}  // namespace

const UniqueId& CrashReportGuid() { return g_crashReportGuid; }

void InitReportGuidAtStart() { CreateRandomUniqueId(&g_crashReportGuid); }

}  // namespace keel
