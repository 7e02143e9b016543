// The binary forms of arrays, sets and maps in a SerialStream, both directions in one routine,
// with the one bounded reader that every form shares, and the forms of the common instances.
#pragma once

#include <type_traits>
#include <utility>

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/containers/hash_set.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The forms: an array is its int32 count and then its elements in index order; a set or map
// is its live count and then its live elements in ascending id order (a map's key, then its
// value). Ids, holes, free slots and buckets are never stored: a loaded set has ids 0 to n - 1
// in the stream's order and the bucket count of its live count.
//
// Loading treats the count as hostile. A negative count, one whose elements (each at least
// minBytes in the stream) cannot fit in the bytes left, or, with the stream's size limits on,
// one whose elements would take more than kLimitedContainerBytes of memory, fails the stream
// before anything is allocated; room is made for at most 1 MiB of elements ahead of reading
// them (and the container then grows with the elements that really arrive). The target is replaced only when the whole load succeeded; a
// failed load (a stream already failed included) leaves it as it was.

// With size limits on, a loaded container's elements may take at most this much memory.
inline constexpr int64 kLimitedContainerBytes = 16777216;

struct SerialCountBounds {
  int32 minBytes;      // the fewest stream bytes one element takes
  int32 limitedCount;  // the most elements loaded while size limits are on
};

// The bounds of an element of elementBytes in memory: floor(16 MiB / elementBytes) under the
// size limit (0x100000 strings, 699,050 text-number pairs).
constexpr SerialCountBounds ElementCountBounds(int32 minBytes, int64 elementBytes) {
  return {minBytes, static_cast<int32>(kLimitedContainerBytes / elementBytes)};
}

// Transfers an int32 count. Loading: false (the stream failed, or is marked failed now) when
// the count may not be used.
bool SerializeContainerCount(SerialStream& stream, int32& count, SerialCountBounds bounds);

// How many elements of elementBytes a load makes room for before reading them: the count, up
// to 1 MiB of elements; past that the container grows with the elements that arrive, so that
// a count the bytes left allow but the elements do not bear out costs little memory.
constexpr int32 kPresizeBytes = 1 << 20;
constexpr int32 PresizeCount(int32 count, int64 elementBytes) {
  const int64 most = kPresizeBytes / elementBytes > 0 ? kPresizeBytes / elementBytes : 1;
  return count < most ? count : static_cast<int32>(most);
}

// Memory accounting: each tells the stream's CountBytes what a container's storage takes, as
// (bytes in use, bytes allocated). An array: its elements. A set or map: its element slots,
// the 32-bit words of its live-slot bits, and, in the full form, its bucket block (4 bytes a
// head, 2 more a bucket for a filter; in use and allocated alike).
template <typename T, int32 Inline, typename Index>
void CountArrayBytes(SerialStream& stream, const BasicGrowableArray<T, Inline, Index>& array) {
  constexpr int64 size = sizeof(T);
  stream.CountBytesOf(int64{array.Count()} * size, int64{array.Capacity()} * size);
}
template <typename Set>
void CountSetSlotBytes(SerialStream& stream, const Set& set) {
  constexpr int64 size = sizeof(typename Set::Element);
  const auto& slots = set.GetSlots();
  stream.CountBytesOf(int64{slots.SlotCount()} * size, int64{slots.Capacity()} * size);
  const auto& bits = slots.LiveSlotBits();
  stream.CountBytesOf((int64{bits.BitsInUse()} + 31) / 32 * 4, (int64{bits.BitsAllocated()} + 31) / 32 * 4);
}
template <typename Set>
void CountSetBytes(SerialStream& stream, const Set& set) {
  CountSetSlotBytes(stream, set);
  stream.CountBytesOf(set.BucketBytes(), set.BucketBytes());
}
// The bytes in use that CountSetBytes tells: slots, live-slot words and bucket heads.
template <typename Set>
int64 SetStorageBytes(const Set& set) {
  const auto& slots = set.GetSlots();
  return int64{slots.SlotCount()} * int64{sizeof(typename Set::Element)} +
         (int64{slots.LiveSlotBits().BitsInUse()} + 31) / 32 * 4 + set.BucketBytes();
}

// The array form; element(stream, T&) transfers one element in either direction (a loaded one
// starts value-initialised).
template <typename T, typename ElementRoutine>
SerialStream& SerializeArrayForm(SerialStream& stream, GrowableArray<T>& array, SerialCountBounds bounds,
                                 ElementRoutine&& element) {
  constexpr int64 size = sizeof(T);
  CountArrayBytes(stream, array);
  int32 count = stream.IsLoading() ? 0 : array.Count();
  if (!SerializeContainerCount(stream, count, bounds)) return stream;
  if (!stream.IsLoading()) {
    for (int32 i = 0; i < array.Count(); ++i) element(stream, array[i]);
    return stream;
  }
  GrowableArray<T> loaded;
  if (count > 0) loaded.SetCapacityExact(PresizeCount(count, size));
  for (int32 i = 0; i < count && !stream.HasError(); ++i) {
    loaded.SetCount(i + 1, false);
    element(stream, loaded[i]);
  }
  if (!stream.HasError()) array = std::move(loaded);
  return stream;
}

// The set form; element(stream, T&) transfers one element (for a map, a KeyValuePair). A key
// repeated in the stream replaces the earlier element, unless multi is set (multisets and
// multimaps keep both).
template <typename Set, typename ElementRoutine>
SerialStream& SerializeSetForm(SerialStream& stream, Set& set, SerialCountBounds bounds, bool multi,
                               ElementRoutine&& element) {
  using T = typename Set::ElementType;
  constexpr int64 size = sizeof(typename Set::Element);
  CountSetSlotBytes(stream, set);
  int32 count = stream.IsLoading() ? 0 : set.Count();
  if (!SerializeContainerCount(stream, count, bounds)) return stream;
  if (!stream.IsLoading()) {
    for (T& stored : set) element(stream, stored);
    return stream;
  }
  Set loaded;
  if (count > 0) loaded.Reserve(PresizeCount(count, size));
  for (int32 i = 0; i < count && !stream.HasError(); ++i) {
    T read{};
    element(stream, read);
    if (stream.HasError()) break;
    if constexpr (requires { typename Set::ValueType; }) {
      if (multi) {
        loaded.AddNew(std::move(read.key), std::move(read.value));
      } else {
        loaded.Add(std::move(read.key), std::move(read.value));
      }
    } else {
      if (multi) {
        loaded.AddNew(std::move(read));
      } else {
        loaded.Add(std::move(read));
      }
    }
  }
  if (stream.HasError()) return stream;
  // Repeated keys leave a free slot behind and Reserve sized the buckets for the count read:
  // both are fitted to what was kept.
  loaded.Shrink();
  set = std::move(loaded);
  return stream;
}

// The map form with a routine for the pair: transfer(stream, key, value).
template <typename Map, typename PairRoutine>
SerialStream& SerializeMapForm(SerialStream& stream, Map& map, SerialCountBounds bounds, bool multi,
                               PairRoutine&& transfer) {
  return SerializeSetForm(stream, map, bounds, multi,
                          [&](SerialStream& s, typename Map::Pair& pair) { transfer(s, pair.key, pair.value); });
}

// The bounds of one element of a set or map: its slot in memory.
template <typename Set>
constexpr SerialCountBounds SetCountBounds(int32 minBytes) {
  return ElementCountBounds(minBytes, sizeof(typename Set::Element));
}

// A string array: each element in the stream's string form.
SerialStream& StringArraySerialize(SerialStream& stream, GrowableArray<WideString>& array);

// {text, int32} pairs: each the string, then the number.
struct StringInt32Pair {
  WideString text;
  int32 value = 0;
};
SerialStream& SerializeStringInt32PairArray(SerialStream& stream, GrowableArray<StringInt32Pair>& array);

// The map from names to strings: each element the stream's name transfer, then the string.
// Case-insensitive names, as NameValue compares them.
SerialStream& SerializeNameKeyed(SerialStream& stream, HashMap<NameValue, WideString>& map);

// A table of name-keyed maps under string names, whichever family hashes the names: each
// element its name, then its map in the form above.
template <typename Rules>
SerialStream& SerializeSectionTable(SerialStream& stream,
                                    HashMap<WideString, HashMap<NameValue, WideString>, Rules>& table) {
  using Table = std::remove_reference_t<decltype(table)>;
  return SerializeMapForm(stream, table, SetCountBounds<Table>(8), false,
                          [](SerialStream& s, WideString& name, HashMap<NameValue, WideString>& map) {
                            s << name;
                            SerializeNameKeyed(s, map);
                          });
}

}  // namespace keel
