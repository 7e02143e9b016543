// Restoring a shared record from arbitrary bytes: a record is refused or restored, never read
// past its texts or its area, and a restored one gives a report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input fills the record from its properties on (the bytes before belong to the host);
  // the rest stays zero.
  std::vector<uint8_t> record(keel::kSharedRecordBytes, 0);
  const size_t room = keel::kSharedRecordBytes - keel::kSharedRuntimeStateOffset;
  std::memcpy(record.data() + keel::kSharedRuntimeStateOffset, data, size < room ? size : room);
  keel::RestoredCrashInfo restored;
  keel::WideString message;
  if (keel::RestoreCrashInfoFromRecordBytes(record.data(), &restored, &message)) {
    keel::WideString text;
    keel::BuildRestoredReportText(restored, text);
  }
  return 0;
}
