// The container self-tests: the tracked-value drive of the int32 hash map, the consistency
// drives of every map kind with the sorted-name and string-array checks, and the lookup
// timing drives. Every failure inside them is a checked error, so a run that returns passed.
#include <new>

#include "keel/base/check.h"
#include "keel/base/name_value.h"
#include "keel/containers/binary_search.h"
#include "keel/containers/growable_array.h"
#include "keel/selfcheck/core/container_drives.h"
#include "keel/selfcheck/core/core_self_test_case.h"
#include "keel/selfcheck/core/string_array_check.h"

namespace keel {
namespace {

// Paired with __LINE__ in the registrations below, so the source position a case reports is where
// its object is defined. The text has to follow if the file moves.
constexpr char8 kSourcePath[] = "keel/selfcheck/core/container_self_tests.cpp";

// Entries ordered by name identifier and number; an equal name and number is overwritten.
void SortedNameCheck() {
  struct Entry {
    NameValue name;
    int32 value;
  };
  GrowableArray<Entry> entries;
  auto before = [](const Entry& a, const Entry& b) { return NameValue::CompareOrder(&a.name, &b.name) < 0; };
  auto add = [&](const NameValue& name, int32 value) {
    const Entry added{name, value};
    // The first entry that does not sort before the new one. It may hold a later name, hence the
    // equality test that follows.
    const int32 at = LowerBoundBy(entries.Data(), entries.Count(), added, before);
    if (at < entries.Count() && entries[at].name == name) {
      entries[at] = added;
      return;
    }
    // Opens one unconstructed slot, which is why the entry is built with placement new instead of
    // being assigned.
    entries.InsertUnset(at, 1);
    ::new (static_cast<void*>(&entries[at])) Entry(added);
  };
  add(NameValue::FromPredefined(6), 0);
  add(NameValue::FromPredefined(4), 0);
  add(NameValue(), 0);
  add(NameValue::FromPredefined(2), 0);
  // The second add of name 4 finds it at index 2 of 0, 2, 4, 6, so its value goes from 0 to 1 and
  // the count stays 4.
  add(NameValue::FromPredefined(4), 1);
  const int32 order[] = {0, 2, 4, 6};
  KEEL_CHECK(entries.Count() == 4);
  for (int32 i = 0; i < 4; ++i) {
    KEEL_CHECK(NameValue::IsPredefined(entries[i].name.id, order[i]) && entries[i].name.number == 0);
  }
  KEEL_CHECK(entries[2].value == 1);
}

// Runs one drive that ConsistencyRun also includes, as a case with its own name and flags.
bool TrackedSetRun(CoreSelfTest&) {
  RunConsistencyDrive(ConsistencyDrive::kIntKeys);
  return true;
}

bool ConsistencyRun(CoreSelfTest&) {
  // Lists all nine drives once each; a new enum value is not run by this test until it is added
  // here.
  const ConsistencyDrive order[] = {
      ConsistencyDrive::kIntKeys,          ConsistencyDrive::kNameKeys,
      ConsistencyDrive::kStringKeys,       ConsistencyDrive::kIntKeysInline,
      ConsistencyDrive::kExactStringKeys,  ConsistencyDrive::kSortedIntKeys,
      ConsistencyDrive::kSortedNameKeys,   ConsistencyDrive::kSortedStringKeys,
      ConsistencyDrive::kSortedStringKeysInline,
  };
  for (ConsistencyDrive drive : order) RunConsistencyDrive(drive);
  SortedNameCheck();
  SelfTestStringArrayCheck();
  return true;
}

bool LookupTimingRun(CoreSelfTest&) {
  struct Row {
    LookupTimingDrive drive;
    const char16* label;
    int32 largestKeys;
  };
  const Row rows[] = {
      {LookupTimingDrive::kHashMapIntKeys, u"HashMap int32", 10000},
      {LookupTimingDrive::kHashMapNameKeys, u"HashMap name", 10000},
      {LookupTimingDrive::kHashMapStringKeys, u"HashMap string", 10000},
      {LookupTimingDrive::kSortedIntKeys, u"Sorted array int32", 10000},
      {LookupTimingDrive::kSortedNameKeys, u"Sorted array name", 10000},
      {LookupTimingDrive::kSortedStringKeys, u"Sorted array string", 10000},
      {LookupTimingDrive::kHashSetNames, u"HashSet name", 100},
      {LookupTimingDrive::kLinearNames, u"Array name", 100},
  };
  for (const Row& row : rows) {
    // Sizes grow by tens: 1 to 10000 gives five runs for each map row, 1 to 100 gives three each
    // for the set and the array. That makes 36 runs, each with a million lookups.
    for (int32 numKeys = 1; numKeys <= row.largestKeys; numKeys *= 10) {
      WideString label;
      label.CharArray().SetCapacityExact(WideString(row.label).Count());
      label = row.label;
      RunLookupTimingDrive(row.drive, label, numKeys, 1000000);
    }
  }
  return true;
}

// Built during static initialisation and not referred to again in this file. The display names and
// the path are constants with static lifetime, which matters because CoreSelfTest keeps only the
// pointers.
CoreSelfTest g_lookupTiming(u"Containers.LookupTiming", "Container lookup timing", kSourcePath,
                            __LINE__, 0x200000f, &LookupTimingRun);
CoreSelfTest g_consistency(u"Containers.Consistency", "Container consistency", kSourcePath,
                           __LINE__, 0x200000f, &ConsistencyRun);
CoreSelfTest g_trackedSet(u"Containers.TrackedSet", "Tracked value hash map", kSourcePath,
                          __LINE__, 0x100000f, &TrackedSetRun);

}  // namespace
}  // namespace keel
