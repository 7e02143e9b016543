// CrashReportGuid: the 16-byte id of this process's crash reports, made once when the library
// is loaded.
#pragma once

#include "keel/base/unique_id.h"

namespace keel {

// Made by InitReportGuidAtStart at load; all zero before.
const UniqueId& CrashReportGuid();
void InitReportGuidAtStart();

}  // namespace keel
