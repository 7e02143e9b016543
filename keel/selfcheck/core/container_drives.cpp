/*
 * Takes hash maps and sorted-array maps through fixed patterns of adds and removes, and times adds
 * and random lookups on maps, a set and a plain array. Both entry points switch on an enum value
 * to pick a container type and a key maker, then hand them to shared templates. A consistency
 * drive keeps its own record of the keys that are in and calls a checker after every change. A
 * timing drive builds and shuffles its keys before the clock starts.
 */
#include "keel/selfcheck/core/container_drives.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/performance_counter.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/containers/hash_set.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/memory/memory_front_end.h"
#include "keel/selfcheck/core/sorted_array_map.h"
#include "keel/selfcheck/core/tracked_test_value.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_format.h"
#include "keel/strings/string_key_rules.h"

namespace keel {

NameValue NameKeyOf(int32 k) { return NameValue::FromString(StringFormat(u"TrackedName%d", k)); }

WideString StringKeyOf(int32 k) { return StringFormat(u"StringKey%d", k); }

namespace {

struct IntOrder {
  static bool Before(int32 a, int32 b) { return a < b; }
};
struct NameOrder {
  static bool Before(const NameValue& a, const NameValue& b) { return NameValue::CompareOrder(&a, &b) < 0; }
};
// Text order without regard to case, not numeric order: "StringKey10" comes before "StringKey2",
// so adding ascending indexes still inserts into the middle of a sorted map.
struct StringOrder {
  static bool Before(const WideString& a, const WideString& b) {
    return StringCompareNoCase(a.Chars(), b.Chars()) < 0;
  }
};

bool KeysEqual(int32 a, int32 b) { return a == b; }
bool KeysEqual(const NameValue& a, const NameValue& b) { return a == b; }
bool KeysEqual(const WideString& a, const WideString& b) { return WideString::Equals(a, b, false); }

template <typename Element>
bool ElementsEqual(const Element& a, const Element& b) {
  return KeysEqual(a.key, b.key) && a.value == b.value;
}

// The three ways of walking a hash map agree with its live count and with each other.
template <typename Map>
void CheckHashMap(Map& map) {
  const Map& readOnly = map;
  // Read from the slot storage, not from a walk, so the three counts below are held against a
  // figure they do not produce.
  const int32 live = map.GetSlots().LiveCount();
  int32 mutableCount = 0;
  for (auto it = map.begin(); it != map.end(); ++it) ++mutableCount;
  int32 readOnlyCount = 0;
  for (auto it = readOnly.begin(); it != readOnly.end(); ++it) ++readOnlyCount;
  int32 rangeCount = 0;
  for (auto& element : map) {
    (void)element;
    ++rangeCount;
  }
  KEEL_CHECK(mutableCount == live);
  KEEL_CHECK(readOnlyCount == live);
  KEEL_CHECK(rangeCount == live);

  // Steps exactly live times from begin without looking at end on the way, so a walk that is one
  // short or one long fails here. For an empty map begin must already equal end.
  auto mutableEnd = map.begin();
  auto readOnlyEnd = readOnly.begin();
  for (int32 i = 0; i < live; ++i) {
    ++mutableEnd;
    ++readOnlyEnd;
  }
  KEEL_CHECK(mutableEnd == map.end());
  KEEL_CHECK(readOnlyEnd == readOnly.end());

  // Moves both iterator kinds along with the range loop: all three must give equal elements in the
  // same order.
  auto m = map.begin();
  auto r = readOnly.begin();
  for (auto& element : map) {
    KEEL_CHECK(!(m == map.end()) && !(r == readOnly.end()));
    KEEL_CHECK(ElementsEqual(element, *m) && ElementsEqual(element, *r));
    ++m;
    ++r;
  }
  KEEL_CHECK(m == map.end() && r == readOnly.end());
}

// What a drive has put in its map: the keys it uses and which of them are in.
template <typename Key>
struct DriveExpectation {
  static constexpr int32 kKeys = 64;
  Key keys[kKeys];
  bool present[kKeys] = {};
  int32 count = 0;
};

// The map against what the drive put in: its count, every key in or out as added or removed,
// and its walk in strictly increasing key order over exactly the keys that are in, the walk by
// index giving the same elements.
template <typename Map, typename Key>
void CheckSortedMap(Map& map, const DriveExpectation<Key>& expected) {
  KEEL_CHECK(map.Count() == expected.count);
  // Asks for all 64 keys, though a drive adds at most keys 0 to 62; key 63 is always looked up as
  // an absent one.
  for (int32 k = 0; k < DriveExpectation<Key>::kKeys; ++k) {
    KEEL_CHECK((map.Find(expected.keys[k]) != nullptr) == expected.present[k]);
  }
  using Order = typename Map::OrderType;
  int32 step = 0;
  const Key* previous = nullptr;
  for (auto& entry : map) {
    // Guards the index on the next line: with two keys expected, a third entry stops here before
    // map[2] is used.
    KEEL_CHECK(step < expected.count);
    KEEL_CHECK(&entry == &map[step]);
    // Before must hold strictly, so two entries with equal keys fail just as a wrong order does.
    // previous points into the map, which works because nothing changes the map during the walk.
    KEEL_CHECK(previous == nullptr || Order::Before(*previous, entry.key));
    previous = &entry.key;
    ++step;
  }
  KEEL_CHECK(step == expected.count);
}

// 64 passes: n adds, n removes in the same order, n adds backwards, n removes; every pass
// ends with an empty container. The check sees the map after every change, with what the
// drive expects it to hold.
template <typename Map, typename MakeKey, typename Check>
void DriveMap(MakeKey makeKey, Check check) {
  GetTrackedValueRegistry().Reset();
  {
    using Key = decltype(makeKey(0));
    DriveExpectation<Key> expected;
    for (int32 k = 0; k < DriveExpectation<Key>::kKeys; ++k) expected.keys[k] = makeKey(k);
    Map map;
    // n stops at 63. For n = 3 the changes are add 0 1 2, remove 0 1 2, add 2 1 0, remove 0 1 2:
    // the first removal takes the oldest entry each time, the second the newest. Pass 0 changes
    // nothing. One map serves all passes, so later ones work on a map that has been filled and
    // emptied before.
    for (int32 n = 0; n < DriveExpectation<Key>::kKeys; ++n) {
      auto add = [&](int32 k) {
        TrackedTestValue value(kTrackedValueText, 2);
        auto key = makeKey(k);
        map.Add(std::move(key), std::move(value));
        // Needs the flag as it was before this add, so it has to run ahead of the next line.
        expected.count += expected.present[k] ? 0 : 1;
        expected.present[k] = true;
        check(map, expected);
      };
      auto remove = [&](int32 k) {
        const auto key = makeKey(k);
        map.Remove(key);
        expected.count -= expected.present[k] ? 1 : 0;
        expected.present[k] = false;
        check(map, expected);
      };
      for (int32 k = 0; k < n; ++k) add(k);
      for (int32 k = 0; k < n; ++k) remove(k);
      for (int32 k = n - 1; k >= 0; --k) add(k);
      for (int32 k = 0; k < n; ++k) remove(k);
      KEEL_CHECK(map.Count() == 0);
    }
  }
  // Read after the block above has closed, so the map's destructor has run and is covered by the
  // check.
  KEEL_CHECK_MSG(GetTrackedValueRegistry().LiveCount() == 0, "a drive's container leaked elements");
}

// These makers serve the consistency and the timing drives. DriveMap takes its key type from what
// the maker returns, so a maker must return by value.
auto IntKey = [](int32 k) { return k; };
auto NameKey = [](int32 k) { return NameKeyOf(k); };
auto StringKey = [](int32 k) { return StringKeyOf(k); };

template <typename Map>
void CheckInlineBuckets(Map& map) {
  CheckHashMap(map);
  // Even with 63 elements the bucket count must still be 32, so this kind of map may not grow its
  // buckets; an empty map is exempt.
  KEEL_CHECK(map.Count() == 0 || map.BucketCount() == 32);
}

}  // namespace

// Each case instantiates DriveMap for one container. The hash map checkers ignore the expectation
// and compare the map with itself, while the sorted ones are held against it key by key. A value
// outside the enum runs nothing.
void RunConsistencyDrive(ConsistencyDrive drive) {
  using Value = TrackedTestValue;
  switch (drive) {
    case ConsistencyDrive::kIntKeysInline:
      DriveMap<HashMap<int32, Value, KeyRules<int32>, SelfTestHashStorage>>(
          IntKey, [](auto& map, const auto&) { CheckInlineBuckets(map); });
      break;
    case ConsistencyDrive::kIntKeys:
      DriveMap<HashMap<int32, Value>>(IntKey, [](auto& map, const auto&) { CheckHashMap(map); });
      break;
    case ConsistencyDrive::kNameKeys:
      DriveMap<HashMap<NameValue, Value>>(NameKey, [](auto& map, const auto&) { CheckHashMap(map); });
      break;
    case ConsistencyDrive::kExactStringKeys:
      DriveMap<HashMap<WideString, Value, WideStringExactRules>>(StringKey,
                                                                 [](auto& map, const auto&) { CheckHashMap(map); });
      break;
    case ConsistencyDrive::kStringKeys:
      DriveMap<HashMap<WideString, Value, WideStringNoCaseRules>>(StringKey,
                                                                  [](auto& map, const auto&) { CheckHashMap(map); });
      break;
    case ConsistencyDrive::kSortedIntKeys:
      DriveMap<SortedArrayMap<int32, Value, IntOrder>>(IntKey, [](auto& map, const auto& expected) { CheckSortedMap(map, expected); });
      break;
    case ConsistencyDrive::kSortedNameKeys:
      DriveMap<SortedArrayMap<NameValue, Value, NameOrder>>(NameKey,
                                                            [](auto& map, const auto& expected) { CheckSortedMap(map, expected); });
      break;
    case ConsistencyDrive::kSortedStringKeysInline:
      // Inline room for 64 entries, one more than the 63 a drive holds at its fullest.
      DriveMap<SortedArrayMap<WideString, Value, StringOrder, 64>>(StringKey,
                                                                   [](auto& map, const auto& expected) { CheckSortedMap(map, expected); });
      break;
    case ConsistencyDrive::kSortedStringKeys:
      DriveMap<SortedArrayMap<WideString, Value, StringOrder>>(StringKey,
                                                               [](auto& map, const auto& expected) { CheckSortedMap(map, expected); });
      break;
  }
}

namespace {

// Times the work between Start and Finish and shows it on the main log output.
class ScopedDurationReport {
 public:
  void Start(const WideString& label) {
    InitTiming();
    label_ = label;
    start_ = PlatformSecondsNow();
  }
  void Finish() {
    // Taken before formatting and logging, which keeps both out of the figure; 0.0125 seconds is
    // shown as 12.500 ms.
    const double seconds = PlatformSecondsNow() - start_;
    const WideString line = StringFormat(u"%s: %.3f ms", label_, seconds * 1000.0);
    GetMainLogOutput().Log(&SelfTestLog.name, kLogLevelDisplay, line.Chars());
  }

 private:
  WideString label_;
  double start_ = 0;
};

// Builds a new string on each call, so every timed map add also pays for making its value.
WideString TrackedValueString() {
  WideString value;
  value.CharArray().SetCapacityExact(10);
  value = kTrackedValueText;
  return value;
}

// keys must hold at least numKeys entries. With numKeys 0 and any lookups asked for, NextIndex
// gives 0 and the range check in the lookup loop fails.
template <typename Key, typename AddKey, typename FindKey>
void TimeLookups(GrowableArray<Key>& keys, const WideString& label, int32 numKeys, int32 numLookups,
                 AddKey add, FindKey find) {
  RandomStreamLcg random;
  // Swapping inside the array keeps every key exactly once, and the stream's fixed start makes the
  // order the same in every run with the same numKeys.
  for (int32 i = 0; i < numKeys; ++i) {
    const int32 e = random.NextIndex(numKeys);
    KEEL_CHECK(e >= 0 && i < keys.Count() && e < keys.Count());
    if (e != i) std::swap(keys[i], keys[e]);
  }
  ScopedDurationReport report;
  report.Start(StringFormat(u"%s, %d keys, %d lookups", label, numKeys, numLookups));
  for (int32 i = 0; i < numKeys; ++i) add(keys[i]);
  for (int32 i = 0; i < numLookups; ++i) {
    // Carries on the stream the shuffle used, so the draws depend on numKeys as well. Drawing and
    // checking the index count towards the reported time.
    const int32 m = random.NextIndex(numKeys);
    KEEL_CHECK(m >= 0 && m < keys.Count());
    KEEL_CHECK_MSG(find(keys[m]), "a timed lookup did not find its key");
  }
  report.Finish();
}

template <typename Key, typename MakeKey>
GrowableArray<Key> MakeKeys(int32 numKeys, MakeKey makeKey) {
  GrowableArray<Key> keys;
  if (numKeys >= 1) keys.SetCapacityExact(numKeys);
  for (int32 i = 0; i < numKeys; ++i) keys.Add(makeKey(i));
  return keys;
}

template <typename Map, typename Key, typename MakeKey>
void TimeMap(const WideString& label, int32 numKeys, int32 numLookups, MakeKey makeKey) {
  GetTrackedValueRegistry().Reset();
  GrowableArray<Key> keys = MakeKeys<Key>(numKeys, makeKey);
  Map map;
  // The add callback copies the key, because the array's own keys are needed again for the
  // lookups.
  TimeLookups(keys, label, numKeys, numLookups,
              [&map](const Key& key) { map.Add(Key(key), TrackedValueString()); },
              [&map](const Key& key) { return map.Find(key) != nullptr; });
}

}  // namespace

// The map kinds share TimeMap; the set and the array store names without values and so call
// TimeLookups themselves.
void RunLookupTimingDrive(LookupTimingDrive drive, const WideString& label, int32 numKeys,
                          int32 numLookups) {
  switch (drive) {
    case LookupTimingDrive::kHashMapIntKeys:
      TimeMap<HashMap<int32, WideString>, int32>(label, numKeys, numLookups, IntKey);
      break;
    case LookupTimingDrive::kHashMapNameKeys:
      TimeMap<HashMap<NameValue, WideString>, NameValue>(label, numKeys, numLookups, NameKey);
      break;
    case LookupTimingDrive::kHashMapStringKeys:
      TimeMap<HashMap<WideString, WideString>, WideString>(label, numKeys, numLookups, StringKey);
      break;
    case LookupTimingDrive::kSortedIntKeys:
      TimeMap<SortedArrayMap<int32, WideString, IntOrder>, int32>(label, numKeys, numLookups, IntKey);
      break;
    case LookupTimingDrive::kSortedNameKeys:
      TimeMap<SortedArrayMap<NameValue, WideString, NameOrder>, NameValue>(label, numKeys, numLookups,
                                                                          NameKey);
      break;
    case LookupTimingDrive::kSortedStringKeys:
      TimeMap<SortedArrayMap<WideString, WideString, StringOrder>, WideString>(label, numKeys, numLookups,
                                                                              StringKey);
      break;
    case LookupTimingDrive::kHashSetNames: {
      GetTrackedValueRegistry().Reset();
      GrowableArray<NameValue> keys = MakeKeys<NameValue>(numKeys, NameKey);
      HashSet<NameValue> set;
      TimeLookups(keys, label, numKeys, numLookups, [&set](const NameValue& key) { set.Add(key); },
                  [&set](const NameValue& key) { return set.Contains(key); });
      break;
    }
    // The array holds the names in shuffled order, so FindIndex has no ordering to use and must
    // search entry by entry.
    case LookupTimingDrive::kLinearNames: {
      GetTrackedValueRegistry().Reset();
      GrowableArray<NameValue> keys = MakeKeys<NameValue>(numKeys, NameKey);
      GrowableArray<NameValue> array;
      TimeLookups(keys, label, numKeys, numLookups, [&array](const NameValue& key) { array.Add(key); },
                  [&array](const NameValue& key) { return array.FindIndex(key) != -1; });
      break;
    }
  }
}

}  // namespace keel
