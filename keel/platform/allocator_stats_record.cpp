/*
 * Keeps each figure in a hash map under its name as a WideString; Add writes it, and Find copies
 * the number out.
 */
#include "keel/platform/allocator_stats_record.h"

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"

namespace keel {

void AllocatorStatsRecord::Add(const char16* name, int64 value) {
  KEEL_CHECK_MSG(name != nullptr, "an allocator figure without a name");
  figures_.Add(WideString(name), value);
}

bool AllocatorStatsRecord::Find(const char16* name, int64* out) const {
  if (name == nullptr) return false;
  const int64* value = figures_.Find(WideString(name));
  if (value == nullptr) return false;
  *out = *value;
  return true;
}

const AllocatorStatsRecord* DefaultAllocatorStatsRecord() {
  // Stands outside the static's initialiser, so each call warns, not just the one that creates the
  // record.
  KEEL_LOG(MemoryLog, kLogLevelWarning,
           u"This platform keeps no allocator statistics: the record is empty.");
  // Never destroyed, so that code running at exit may still ask.
  static const AllocatorStatsRecord* const record = new AllocatorStatsRecord();
  return record;
}

}  // namespace keel
