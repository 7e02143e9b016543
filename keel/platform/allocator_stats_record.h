// AllocatorStatsRecord: the named figures an allocator reports through
// Allocator::CollectStatistics, kept as a map to look up or list; and the empty record of a
// platform that keeps no allocator figures of its own.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/hash_map.h"
#include "keel/memory/allocator_statistics.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Names are compared without case. Used by one thread at a time.
class AllocatorStatsRecord final : public AllocatorStatistics {
 public:
  AllocatorStatsRecord() = default;
  AllocatorStatsRecord(const AllocatorStatsRecord&) = delete;
  AllocatorStatsRecord& operator=(const AllocatorStatsRecord&) = delete;

  // A figure of a name already held replaces it. A null name is a checked error.
  void Add(const char16* name, int64 value) override;

  int32 Count() const { return figures_.Count(); }
  // The figure of the name; false, with out untouched, when the record has none.
  bool Find(const char16* name, int64* out) const;
  // Every figure, in the map's slot order (the order of first addition while none is removed).
  const HashMap<WideString, int64>& Figures() const { return figures_; }

 private:
  HashMap<WideString, int64> figures_;
};

// What a platform without allocator figures answers: a warning on MemoryLog and the one
// process-wide empty record (const: nobody fills it).
const AllocatorStatsRecord* DefaultAllocatorStatsRecord();

}  // namespace keel
