/*
 * Exercises the binary serial forms of arrays, sets and maps, and the byte accounting of their
 * storage. Most tests save a container through Bytes into a byte array, load it back through a
 * memory reader, and compare contents and storage shape. Damaged or oversized input is made by
 * CountThenZeros and run through LoadForm, which also checks that a failed load leaves its target
 * as it was. Byte order and size limits are settings of the stream, so a test sets them before the
 * transfer starts, and a reader must swap exactly when the writer did.
 */
#include "keel/containers/values/container_serial_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/config/state_file_entries.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/text_testing.h"

namespace keel {
namespace {

// A reader that does not know its size, as a pipe or a socket would not.
class UnsizedReader : public MemoryReaderStream {
 public:
  using MemoryReaderStream::MemoryReaderStream;
  // A negative size means unknown, so a load cannot compare its count with the bytes left and has
  // to find the end by reading.
  int64 TotalSize() override { return -1; }
};

// Bytes written by a routine of the test.
template <typename Write>
GrowableArray<uint8> Bytes(Write write, bool swap = false) {
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  // Must come before write runs: a number already written would keep the host order.
  writer.SetByteSwapping(swap);
  write(writer);
  return bytes;
}

GrowableArray<WideString> Strings(std::initializer_list<const char16*> texts) {
  GrowableArray<WideString> out;
  for (const char16* text : texts) out.Add(WideString(text));
  return out;
}

// Standard strings let one EXPECT_EQ compare whole arrays, order included.
std::vector<std::u16string> Texts(const GrowableArray<WideString>& array) {
  std::vector<std::u16string> out;
  for (const WideString& s : array) out.push_back(Text(s));
  return out;
}

// Keeps what CountBytes is told.
class CountingStream : public SerialStream {
 public:
  // Sums rather than assigns, so the totals hold however many calls one container's accounting
  // makes.
  void CountBytes(int64 numBytes, int64 reservedBytes) override {
    inUse += numBytes;
    allocated += reservedBytes;
  }
  int64 inUse = 0;
  int64 allocated = 0;
};

TEST(ContainerSerialFormsTest, AccountingTellsSlotsBitWordsAndBuckets) {
  HashSet<int32> set;
  for (int32 i = 0; i < 40; ++i) set.Add(i);
  // Leaves a hole below the last slot: 39 live elements, but still 40 slots.
  set.Remove(7);
  const auto& slots = set.GetSlots();
  constexpr int64 element = sizeof(HashSet<int32>::Element);
  // Rounds bits up to whole 32-bit words: 40 slots need (40 + 31) / 32 = 2 words, which is 8
  // bytes.
  const int64 words = (slots.LiveSlotBits().BitsInUse() + 31) / 32;
  CountingStream counting;
  CountSetBytes(counting, set);
  EXPECT_EQ(counting.inUse, slots.SlotCount() * element + words * 4 + set.BucketCount() * 4);
  EXPECT_EQ(counting.allocated,
            slots.Capacity() * element + (slots.LiveSlotBits().BitsAllocated() + 31) / 32 * 4 +
                set.BucketCount() * 4);
  EXPECT_EQ(SetStorageBytes(set), counting.inUse);
  EXPECT_EQ(slots.SlotCount(), 40);  // the free slot still takes its room
  EXPECT_EQ(words, 2);

  GrowableArray<char16> units;
  // Capacity above the count separates the two totals: 5 units of 2 bytes are 10 in use, while the
  // allocated figure follows the capacity.
  units.SetCapacityExact(9);
  units.SetCount(5, false);
  CountingStream arrayCounting;
  CountArrayBytes(arrayCounting, units);
  EXPECT_EQ(arrayCounting.inUse, 10);
  EXPECT_EQ(arrayCounting.allocated, int64{units.Capacity()} * 2);
}

// A large set of integer keys keeps a filter word beside each bucket head: 8 bytes a bucket.
TEST(ContainerSerialFormsTest, AccountingTellsTheBucketFilterOfLargeSets) {
  HashSet<int32> set;
  for (int32 i = 0; i < 100000; ++i) set.Add(i);
  // An assertion, not an expectation, because the sum below is written with this bucket count:
  // 65536 * 8 = 524288 bytes for heads and filter words.
  ASSERT_EQ(set.BucketCount(), 65536);
  ASSERT_TRUE(set.HasBucketFilter());
  const auto& slots = set.GetSlots();
  constexpr int64 element = sizeof(HashSet<int32>::Element);
  CountingStream counting;
  CountSetBytes(counting, set);
  EXPECT_EQ(counting.inUse,
            slots.SlotCount() * element + (slots.LiveSlotBits().BitsInUse() + 31) / 32 * 4 + 65536 * 8);
  EXPECT_EQ(SetStorageBytes(set), counting.inUse);
}

TEST(ContainerSerialFormsTest, StringArraysRoundTripAndEmptyOnesFreeTheirStorage) {
  // The three cases are no strings, one string, and a mix of an empty string with one beyond
  // ASCII.
  for (const auto& texts : {std::vector<const char16*>{}, {u"a"}, {u"", u"two", u"\u00e9t\u00e9"}}) {
    GrowableArray<WideString> array;
    for (const char16* text : texts) array.Add(WideString(text));
    GrowableArray<uint8> bytes = Bytes([&](SerialStream& s) { StringArraySerialize(s, array); });
    if (texts.empty()) {
      EXPECT_EQ(bytes.Count(), 4);
    }

    // The target starts with other strings, so the load must replace them and not append. For the
    // empty case it also gives the array storage that the load has to free.
    GrowableArray<WideString> back = Strings({u"old", u"values"});
    MemoryReaderStream reader(bytes);
    StringArraySerialize(reader, back);
    ASSERT_FALSE(reader.HasError());
    EXPECT_EQ(reader.RemainingBytes(), 0);
    EXPECT_EQ(Texts(back), Texts(array));
    if (texts.empty()) {
      EXPECT_EQ(back.Capacity(), 0);
    }
  }
}

TEST(ContainerSerialFormsTest, PairArraysRoundTripWithSwappedNumbers) {
  GrowableArray<StringInt32Pair> pairs;
  // Four different bytes, so a missing or doubled swap cannot read back as the same number.
  pairs.Add({WideString(u"x"), 0x01020304});
  pairs.Add({WideString(u"yy"), -7});
  GrowableArray<uint8> bytes = Bytes([&](SerialStream& s) { SerializeStringInt32PairArray(s, pairs); }, true);
  EXPECT_EQ(bytes[0], 0);  // the count 2, reversed
  EXPECT_EQ(bytes[3], 2);

  GrowableArray<StringInt32Pair> back;
  MemoryReaderStream reader(bytes);
  // Without this the count bytes 0, 0, 0, 2 would read as 0x02000000 on a little-endian host, and
  // the load would fail.
  reader.SetByteSwapping(true);
  SerializeStringInt32PairArray(reader, back);
  ASSERT_FALSE(reader.HasError());
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(Text(back[0].text), u"x");
  EXPECT_EQ(back[0].value, 0x01020304);
  EXPECT_EQ(back[1].value, -7);
}

// A count followed by count elements that each take the fewest bytes their form allows.
GrowableArray<uint8> CountThenZeros(int32 count, int64 zeroBytes) {
  GrowableArray<uint8> bytes;
  bytes.SetCount(static_cast<int32>(4 + zeroBytes));
  // The count is in host order, so readers of these bytes leave swapping off. The zeros after it
  // read as empty strings, zero numbers and empty item lists.
  std::memcpy(bytes.Data(), &count, 4);
  return bytes;
}

struct LimitCase {
  const char* form;
  int32 count;
  int32 elementBytes;  // the fewest stream bytes of one element
  bool loads;
};

// Loads the form from bytes into a target that holds one element, which must survive a failure.
bool LoadForm(const char* form, const GrowableArray<uint8>& bytes, bool limits, bool unsized = false) {
  std::unique_ptr<MemoryReaderStream> reader =
      unsized ? std::make_unique<UnsizedReader>(bytes) : std::make_unique<MemoryReaderStream>(bytes);
  reader->SetFlag(kSerialSizeLimits, limits);
  bool kept = true;
  if (std::string(form) == "strings") {
    GrowableArray<WideString> target = Strings({u"kept"});
    StringArraySerialize(*reader, target);
    kept = target.Count() == 1 && Text(target[0]) == u"kept";
  } else if (std::string(form) == "pairs") {
    GrowableArray<StringInt32Pair> target;
    target.Add({WideString(u"kept"), 1});
    SerializeStringInt32PairArray(*reader, target);
    kept = target.Count() == 1 && target[0].value == 1;
  } else if (std::string(form) == "entries") {
    GrowableArray<StateFileEntry> target;
    target.Add(StateFileEntry{1, 2, 3, {}});
    SerializeStateFileEntries(*reader, target);
    kept = target.Count() == 1 && target[0].valueC == 3;
  } else if (std::string(form) == "items") {
    GrowableArray<StateFileItem> target;
    target.Add(StateFileItem{1, 2, 3, 4});
    SerializeStateFileItems(*reader, target);
    kept = target.Count() == 1 && target[0].itemD == 4;
  } else {
    HashMap<NameValue, WideString> target;
    target.Add(NameValue::FromText(u"kept"), WideString(u"v"));
    SerializeNameKeyed(*reader, target);
    kept = target.Count() == 1 && target.Find(NameValue::FromText(u"kept")) != nullptr;
  }
  // The kept value matters only after a failure; a successful load is expected to replace it.
  if (reader->HasError()) {
    EXPECT_TRUE(kept) << form << ": a failed load changed its target";
    return false;
  }
  return true;
}

TEST(ContainerSerialFormsTest, SizeLimitsHoldOnBothSidesOfTheBound) {
  ScopedCheckThrows checks;  // an over-limit count is reported as an ensure
  // Each form has the last count it accepts and the next one. The bound does not follow stream
  // size: entries and items both take at least 24 bytes, yet stop at 419430 and 524288. An entry's
  // 24 are 8 + 8 + 4 and a 4-byte item count.
  const LimitCase cases[] = {
      {"strings", 0x100000, 4, true},  {"strings", 0x100001, 4, false}, {"pairs", 699050, 8, true},
      {"pairs", 699051, 8, false},     {"entries", 0x66666, 24, true},  {"entries", 0x66667, 24, false},
      {"items", 0x80000, 24, true},    {"items", 0x80001, 24, false},
  };
  for (const LimitCase& c : cases) {
    // Supplies exactly the bytes the count needs, so only the limit can refuse the load; the same
    // bytes must then load with limits off.
    const GrowableArray<uint8> bytes = CountThenZeros(c.count, int64{c.count} * c.elementBytes);
    EXPECT_EQ(LoadForm(c.form, bytes, true), c.loads) << c.form << " " << c.count;
    EXPECT_TRUE(LoadForm(c.form, bytes, false)) << c.form << " " << c.count << " without limits";
  }
  // One ensure for each of the four over-limit cases. The loads without limits must add none.
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 4);
}

TEST(ContainerSerialFormsTest, BadCountsFailWithTheTargetUnchanged) {
  for (const char* form : {"strings", "pairs", "entries", "items", "names"}) {
    // Even 3 is too many: three of the smallest elements need 12 bytes and only 4 follow the
    // count.
    for (int32 count : {-1, INT32_MIN, 3, 0x7fffffff}) {
      // Room for one element of the smallest form: every count here is too many or negative.
      const GrowableArray<uint8> bytes = CountThenZeros(count, 4);
      EXPECT_FALSE(LoadForm(form, bytes, false)) << form << " " << count;
      // Unknown size: the load reads until the bytes end, never making room for the count.
      EXPECT_FALSE(LoadForm(form, bytes, false, true)) << form << " " << count << " unsized";
    }
    // A stream that failed before leaves the target alone too.
    const GrowableArray<uint8> empty = CountThenZeros(0, 0);
    MemoryReaderStream reader(empty);
    // The bytes hold a valid count of 0, so a load that ignored the earlier failure would empty
    // the target instead of keeping its one string.
    reader.MarkFailed();
    GrowableArray<WideString> target = Strings({u"kept"});
    StringArraySerialize(reader, target);
    EXPECT_EQ(target.Count(), 1);
  }
}

TEST(ContainerSerialFormsTest, StateFileEntriesSwapEveryFieldOnItsOwn) {
  GrowableArray<StateFileEntry> entries;
  // The bytes within most fields differ, so a field left unswapped, or swapped together with its
  // neighbour, shows up.
  StateFileEntry entry{0x0102030405060708, -2, 0x11223344, {}};
  entry.items.Add(StateFileItem{0x0a0b0c0d, 0x1112131415161718, 3, -4});
  entries.Add(entry);
  const GrowableArray<uint8> plain = Bytes([&](SerialStream& s) { SerializeStateFileEntries(s, entries); });
  const GrowableArray<uint8> swapped = Bytes([&](SerialStream& s) { SerializeStateFileEntries(s, entries); }, true);
  // count, A, B, C, item count, itemA, itemB, itemC, itemD.
  const int widths[] = {4, 8, 8, 4, 4, 4, 8, 8, 4};
  // 24 bytes for the count and the entry's own numbers, 4 for the item count and 24 for the item.
  // Padding in the structs is not written.
  ASSERT_EQ(plain.Count(), 52);
  ASSERT_EQ(swapped.Count(), 52);
  int at = 0;
  for (int width : widths) {
    // Each field is mirrored within its own width: for the 4-byte count at 0, swapped[0] equals
    // plain[3] and swapped[3] equals plain[0].
    for (int i = 0; i < width; ++i) EXPECT_EQ(swapped[at + i], plain[at + width - 1 - i]) << "field at " << at;
    at += width;
  }

  GrowableArray<StateFileEntry> back;
  MemoryReaderStream reader(swapped);
  reader.SetByteSwapping(true);
  SerializeStateFileEntries(reader, back);
  ASSERT_FALSE(reader.HasError());
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back[0].valueA, entry.valueA);
  EXPECT_EQ(back[0].valueB, -2);
  EXPECT_EQ(back[0].valueC, entry.valueC);
  ASSERT_EQ(back[0].items.Count(), 1);
  EXPECT_EQ(back[0].items[0].itemB, 0x1112131415161718);
  EXPECT_EQ(back[0].items[0].itemD, -4);
}

using NameMap = HashMap<NameValue, WideString>;

// With equal counts and unique keys, finding each pair of a in b is enough. A map holding repeated
// keys would break that reasoning.
bool SameMap(const NameMap& a, const NameMap& b) {
  if (a.Count() != b.Count()) return false;
  for (const auto& pair : a) {
    const WideString* other = b.Find(pair.key);
    if (other == nullptr || Text(*other) != Text(pair.value)) return false;
  }
  return true;
}

TEST(ContainerSerialFormsTest, SetsWithHolesLoadWithoutHolesInIdOrder) {
  NameMap map;
  for (const char16* name : {u"a", u"hole1", u"b", u"hole2", u"hole3", u"c"}) {
    map.Add(NameValue::FromText(name), WideString(name));
  }
  // Frees slots between the live ones, so the saved map has six slots for three pairs.
  for (const char16* name : {u"hole1", u"hole2", u"hole3"}) map.Remove(NameValue::FromText(name));
  const GrowableArray<uint8> bytes = Bytes([&](SerialStream& s) { SerializeNameKeyed(s, map); });

  NameMap back;
  MemoryReaderStream reader(bytes);
  SerializeNameKeyed(reader, back);
  ASSERT_FALSE(reader.HasError());
  ASSERT_EQ(back.Count(), 3);
  // Ids are handed out afresh on load: a, b and c become 0, 1 and 2, so ids kept from before a
  // save do not carry over.
  EXPECT_EQ(back.GetSlots().SlotCount(), 3);
  EXPECT_EQ(back.BucketCount(), 1);
  const char16* expected[] = {u"a", u"b", u"c"};
  for (int32 id = 0; id < 3; ++id) EXPECT_EQ(Text(back[id].value), expected[id]);
  EXPECT_TRUE(SameMap(back, map));

  // An empty saved set loads with no buckets; so does each empty map of a section table.
  HashMap<WideString, NameMap, WideStringExactRules> table;
  table.Add(WideString(u"Empty"), NameMap());
  table.Add(WideString(u"Full"), map);
  const GrowableArray<uint8> tableBytes = Bytes([&](SerialStream& s) { SerializeSectionTable(s, table); });
  HashMap<WideString, NameMap, WideStringExactRules> tableBack;
  MemoryReaderStream tableReader(tableBytes);
  SerializeSectionTable(tableReader, tableBack);
  ASSERT_FALSE(tableReader.HasError());
  EXPECT_EQ(tableBack.Find(WideString(u"Empty"))->BucketCount(), 0);
  EXPECT_TRUE(SameMap(*tableBack.Find(WideString(u"Full")), map));
  EXPECT_EQ(tableBack.Find(WideString(u"full")), nullptr);  // the exact family
}

TEST(ContainerSerialFormsTest, ARepeatedKeyReplacesTheEarlierElementUnlessMulti) {
  const GrowableArray<uint8> bytes = Bytes([](SerialStream& s) {
    // Written by hand because a map with unique keys cannot save the same key twice.
    int32 count = 3;
    s.SerializeInt32(count);
    for (const char16* pair : {u"k", u"first", u"K", u"second", u"other", u"third"}) {
      WideString text(pair);
      s << text;
    }
  });
  // Names are transferred as their text, so the words above read as three name-string pairs.
  NameMap unique;
  MemoryReaderStream reader(bytes);
  SerializeNameKeyed(reader, unique);
  ASSERT_FALSE(reader.HasError());
  // Names match without regard to case, so "K" replaces "k" and the later value wins. The slot
  // count below shows that the replacement left no hole.
  ASSERT_EQ(unique.Count(), 2);
  EXPECT_EQ(Text(*unique.Find(NameValue::FromText(u"k"))), u"second");
  EXPECT_EQ(unique.GetSlots().SlotCount(), 2);

  NameMap multi;
  MemoryReaderStream multiReader(bytes);
  // The same bytes with repeated keys allowed keep all three pairs. The routine must read name
  // then text, as the bytes were written; 8 is the least a pair takes, two strings of 4 bytes
  // each.
  SerializeMapForm(multiReader, multi, SetCountBounds<NameMap>(8), true,
                   [](SerialStream& s, NameValue& name, WideString& text) { s << name << text; });
  ASSERT_FALSE(multiReader.HasError());
  EXPECT_EQ(multi.Count(), 3);
}

}  // namespace
}  // namespace keel
