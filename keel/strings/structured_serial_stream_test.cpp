/*
 * Checks the structured layer over memory streams in both its binary and its text format.
 * SerializeSample is one routine for both directions; SaveSample runs it on a writer, and the
 * tests run it again on a reader carrying the same text-format flag. Further tests feed in
 * handwritten counts and nesting, walk maps, and pass ids and version records through the two
 * formats.
 */
#include "keel/strings/structured_serial_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "keel/base/check_testing.h"
#include "keel/strings/internal/serial_test_bytes.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/version_record.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

using serial_test::Bytes;
using serial_test::ToBytes;

// A record {Id: int32, Names: array of strings, Nested: {Flag: bool}} in one routine for
// both directions.
struct Sample {
  int32 id = 0;
  std::vector<std::u16string> names;
  bool flag = false;
};

void SerializeSample(SerialNode node, Sample& sample) {
  SerialRecord record = node.EnterRecord();
  record.EnterField(u"Id") << sample.id;
  // Saving writes this count. When loading, the sample starts without names and EnterArray
  // replaces the 0 with the stream's count.
  int32 count = static_cast<int32>(sample.names.size());
  SerialArray array = record.EnterField(u"Names").EnterArray(count);
  // The vector must have its size before the loop indexes it. The count has been bounded by then
  // and is 0 after a failure, so a bad one cannot cause a huge allocation.
  if (node.IsLoading()) sample.names.assign(count, u"");
  for (int32 i = 0; i < array.Count(); ++i) {
    WideString name(sample.names[i].c_str());
    array.EnterElement() << name;
    sample.names[i] = std::u16string(name.Chars(), name.Len());
  }
  // Each step returns a small value with the owner and a depth, so the chain can run on
  // temporaries.
  record.EnterField(u"Nested").EnterRecord().EnterField(u"Flag") << sample.flag;
}

Bytes SaveSample(Sample sample, bool textFormat) {
  GrowableArray<uint8> out;
  MemoryWriterStream writer(out);
  writer.SetFlag(kSerialTextFormat, textFormat);
  StructuredSerialStream structured(writer);
  SerializeSample(structured.Root(), sample);
  EXPECT_TRUE(structured.Close());
  return ToBytes(out);
}

TEST(StructuredSerialStreamTest, BinaryStreamsHoldTheValuesInOrderWithoutNames) {
  const Sample sample{7, {u"a", u"bc"}, true};
  // In order: the id 7, the array count 2, "a" with length 2, "bc" with length 3, and the flag,
  // which takes four bytes. String lengths include the terminator.
  EXPECT_EQ(SaveSample(sample, false),
            (Bytes{7, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 3, 0, 0, 0, 'b', 'c', 0, 1, 0, 0,
                   0}));
  for (bool textFormat : {false, true}) {
    const Bytes bytes = SaveSample(sample, textFormat);
    MemoryReaderStream reader(bytes.data(), static_cast<int64>(bytes.size()));
    // The flag must match the writer's: it decides whether names are expected before the fields.
    reader.SetFlag(kSerialTextFormat, textFormat);
    StructuredSerialStream structured(reader);
    Sample loaded;
    SerializeSample(structured.Root(), loaded);
    EXPECT_TRUE(structured.Close());
    EXPECT_EQ(loaded.id, 7);
    EXPECT_EQ(loaded.names, sample.names);
    EXPECT_TRUE(loaded.flag);
    // Nothing may be left over, which would mean that loading and saving disagree on some field's
    // size.
    EXPECT_EQ(reader.RemainingBytes(), 0);
  }
}

TEST(StructuredSerialStreamTest, TextFormatStreamsNameEachFieldAndCheckTheNamesOnLoad) {
  const Bytes bytes = SaveSample({1, {}, false}, true);
  // The name "Id" comes first as a string of length 3 with its terminator, then the value 1 as an
  // int32.
  const Bytes named = {3, 0, 0, 0, 'I', 'd', 0, 1, 0, 0, 0};
  ASSERT_GE(bytes.size(), named.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + named.size()), named);

  Bytes renamed = bytes;
  // Bytes 0 to 3 hold the name's length and byte 4 the "I", so byte 5 is the "d".
  renamed[5] = 'x';  // "Ix" where "Id" is expected
  MemoryReaderStream reader(renamed.data(), static_cast<int64>(renamed.size()));
  reader.SetFlag(kSerialTextFormat, true);
  StructuredSerialStream structured(reader);
  Sample loaded;
  SerializeSample(structured.Root(), loaded);
  EXPECT_FALSE(structured.Close());
  // The saved id was 1. It stays 0 here because the name mismatch fails the stream before the
  // value is transferred.
  EXPECT_EQ(loaded.id, 0);
}

TEST(StructuredSerialStreamTest, HostileCountsAndDeepNestingFailTheStream) {
  // The counts are -1, then 9 with three bytes left, then 2^31 - 1 with one byte left.
  for (Bytes count : {Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, Bytes{9, 0, 0, 0, 1, 2, 3},
                      Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0}}) {
    MemoryReaderStream reader(count.data(), static_cast<int64>(count.size()));
    StructuredSerialStream structured(reader);
    int32 n = 5;
    SerialArray array = structured.Root().EnterArray(n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(array.Count(), 0);
    EXPECT_TRUE(reader.HasError());
    // The stream has already failed, yet the count must still drop from 5 to 0 so that a caller's
    // loop would not run.
    int32 m = 5;
    EXPECT_EQ(structured.Root().EnterMap(m).Count(), 0);  // nothing more is read
  }

  // Nesting is bounded, whatever the data says.
  Bytes ones;
  // Each count of 1 opens an array whose single element is the next array. A hundred of them
  // exceed the limit of 64, so the depth check stops the walk before the data runs out.
  for (int i = 0; i < 100; ++i) ones.insert(ones.end(), {1, 0, 0, 0});
  MemoryReaderStream reader(ones.data(), static_cast<int64>(ones.size()));
  StructuredSerialStream structured(reader);
  SerialNode node = structured.Root();
  int32 depth = 0;
  while (!node.HasError()) {
    int32 n = 0;
    SerialArray array = node.EnterArray(n);
    // The 65th EnterArray fails the stream and yields 0, and the loop leaves before counting it;
    // depth therefore ends at 64.
    if (array.Count() == 0) break;
    node = array.EnterElement();
    ++depth;
  }
  EXPECT_TRUE(reader.HasError());
  EXPECT_EQ(depth, SerialNode::kMaxDepth);

  ScopedCheckThrows throws;
  // The byte after the count is needed: a count of 1 is accepted only while at least one byte
  // remains. Entering an element reads nothing itself.
  const Bytes one = {1, 0, 0, 0, 0};
  MemoryReaderStream small(one.data(), static_cast<int64>(one.size()));
  StructuredSerialStream view(small);
  int32 n = 0;
  SerialArray array = view.Root().EnterArray(n);
  array.EnterElement();
  EXPECT_THROW(array.EnterElement(), CheckFailedError);
}

TEST(StructuredSerialStreamTest, MapsHoldKeyAndValueNodes) {
  GrowableArray<uint8> out;
  MemoryWriterStream writer(out);
  StructuredSerialStream structured(writer);
  int32 count = 2;
  SerialMap map = structured.Root().EnterMap(count);
  for (int32 i = 0; i < count; ++i) {
    // A key and its value use up one entry together, so a count of 2 covers two pairs. The key
    // must be transferred first, since the nodes share one stream position.
    SerialMap::Element element = map.EnterElement();
    WideString key(i == 0 ? u"k0" : u"k1");
    int32 value = 10 + i;
    element.key << key;
    element.value << value;
  }
  MemoryReaderStream reader(out);
  StructuredSerialStream view(reader);
  int32 loadedCount = 0;
  SerialMap loaded = view.Root().EnterMap(loadedCount);
  ASSERT_EQ(loadedCount, 2);
  for (int32 i = 0; i < loadedCount; ++i) {
    SerialMap::Element element = loaded.EnterElement();
    WideString key;
    int32 value = 0;
    element.key << key;
    element.value << value;
    EXPECT_EQ(key.Chars()[1], u'0' + i);
    EXPECT_EQ(value, 10 + i);
  }
}

TEST(StructuredSerialStreamTest, IdsAndVersionRecordsInBothFormats) {
  for (bool textFormat : {false, true}) {
    GrowableArray<uint8> out;
    MemoryWriterStream writer(out);
    writer.SetFlag(kSerialTextFormat, textFormat);
    UniqueId id{0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
    VersionRecord version(5, 1, 2, 4711, WideString(u"main"));
    StructuredSerialStream structured(writer);
    GuidSerializeStructured(structured.Root(), id);
    VersionRecordSerialize(writer, version);
    if (!textFormat) {
      // 16 bytes of id, three version numbers of 2 bytes, a change number of 4, then the branch
      // name as a 4-byte length and "main" with its terminator.
      EXPECT_EQ(out.Count(), 16 + 2 + 2 + 2 + 4 + 4 + 5);
    } else {
      EXPECT_EQ(out[0], 33);  // 32 digits and the terminator, as one string
    }

    MemoryReaderStream reader(out);
    reader.SetFlag(kSerialTextFormat, textFormat);
    UniqueId loadedId;
    VersionRecord loadedVersion;
    StructuredSerialStream view(reader);
    // Loaded in the order of saving; both calls advance the same reader.
    GuidSerializeStructured(view.Root(), loadedId);
    VersionRecordSerialize(reader, loadedVersion);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(loadedId, id);
    EXPECT_EQ(loadedVersion.version.changeNumber, 4711u);
    EXPECT_EQ(loadedVersion.version.patch, 2);
    EXPECT_TRUE(WideString::Equals(loadedVersion.branchName, version.branchName, false));
  }

  GrowableArray<uint8> bad;
  MemoryWriterStream writer(bad);
  WideString notAnId(u"not an id");
  // No field name is involved at the root, so a plain string is what the text-format reader
  // expects here. It reads well and fails only when parsed as an id.
  writer << notAnId;
  MemoryReaderStream reader(bad);
  reader.SetFlag(kSerialTextFormat, true);
  StructuredSerialStream view(reader);
  UniqueId kept{1, 2, 3, 4};
  GuidSerializeStructured(view.Root(), kept);
  EXPECT_TRUE(reader.HasError());
  EXPECT_EQ(kept, (UniqueId{1, 2, 3, 4}));
}

TEST(VersionRecordTest, TextFormReadsBackAndRefusesBadTexts) {
  // The first number and the change number are the largest that 16 and 32 bits hold. The branch
  // has a "-" of its own, which must not be taken for the one before the change number.
  const VersionRecord record(65535, 0, 7, 4294967295u, WideString(u"release-5"));
  const WideString text = VersionRecordToText(record);
  EXPECT_TRUE(WideString::Equals(text, WideString(u"65535.0.7-4294967295+release-5"), false));
  VersionRecord loaded;
  ASSERT_TRUE(VersionRecordFromText(text.Chars(), &loaded));
  EXPECT_EQ(loaded.version.major, 65535);
  EXPECT_EQ(loaded.version.changeNumber, 4294967295u);
  // The "+" is required, but the branch after it may be empty.
  EXPECT_TRUE(VersionRecordFromText(u"1.2.3-4+", &loaded));
  EXPECT_TRUE(loaded.branchName.IsEmpty());
  // Refused in turn: an empty text, a missing change number, a missing "+", two numbers one above
  // their range, an empty part and a part that is not a number.
  for (const char16* bad : {u"", u"1.2.3", u"1.2.3-4", u"65536.0.0-0+x", u"1.2.3-4294967296+x",
                            u"1..3-4+x", u"a.2.3-4+x"}) {
    VersionRecord kept(9, 9, 9, 9, WideString(u"kept"));
    EXPECT_FALSE(VersionRecordFromText(bad, &kept));
    EXPECT_EQ(kept.version.major, 9);
  }
}

}  // namespace
}  // namespace keel
