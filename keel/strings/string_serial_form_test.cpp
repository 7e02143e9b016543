/*
 * Pins the string, name and padded-field serial forms to literal bytes, then checks that loading
 * undoes saving. Save pushes a text through a memory writer set up by Configure and returns the
 * bytes. Load tests go the other way, feeding handwritten bytes to a ProbingReader that can hide
 * its size and records how much is asked of it. The round-trip test joins both halves, so writer
 * and reader there must be configured alike.
 */
#include "keel/strings/string_serial_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/name_value.h"
#include "keel/memory/memory_front_end.h"
#include "keel/strings/internal/serial_test_bytes.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

using serial_test::Bytes;
using serial_test::ToArray;
using serial_test::ToBytes;

// Built from pointer and length, so units after an embedded zero take part in comparisons; the
// pointer alone would stop at the first zero.
std::u16string Text(const WideString& s) { return std::u16string(s.Chars(), s.Len()); }

// The length goes along with the pointer, which keeps embedded zeros. An empty input skips the
// append and leaves the string as constructed.
WideString FromUnits(const std::u16string& units) {
  WideString s;
  if (!units.empty()) s.AppendUnits(units.data(), static_cast<int32>(units.size()));
  return s;
}

struct StreamOptions {
  bool forceUtf16 = false;
  bool swap = false;
};

// A reader needs the swap setting its bytes were written with: the length is in stream order too,
// so a mismatch turns 4 into 0x04000000.
void Configure(SerialStream& stream, StreamOptions options) {
  stream.SetFlag(kSerialForceUtf16, options.forceUtf16);
  stream.SetByteSwapping(options.swap);
}

Bytes Save(const std::u16string& units, StreamOptions options = {}) {
  GrowableArray<uint8> out;
  MemoryWriterStream writer(out);
  Configure(writer, options);
  WideString text = FromUnits(units);
  StringSerialize(writer, text);
  EXPECT_EQ(Text(text), units);  // saving never changes the string
  return ToBytes(out);
}

// A reader that can hide how many bytes it holds and remembers the largest read asked of it.
class ProbingReader : public MemoryReaderStream {
 public:
  ProbingReader(const GrowableArray<uint8>& bytes, bool hideSize)
      : MemoryReaderStream(bytes), hideSize_(hideSize) {}
  // The size is recorded before the read is forwarded, so a request that then fails counts as
  // well.
  void Serialize(void* data, int64 numBytes) override {
    if (numBytes > largestRead) largestRead = numBytes;
    MemoryReaderStream::Serialize(data, numBytes);
  }
  // A total of -1 stands for an unknown size. The loader then cannot compare a length with the
  // bytes left and has to find the end by reading.
  int64 TotalSize() override { return hideSize_ ? -1 : MemoryReaderStream::TotalSize(); }
  int64 largestRead = 0;

 private:
  bool hideSize_;
};

TEST(StringSerialFormTest, SavedBytesOfShortTexts) {
  EXPECT_EQ(Save(u"abc"), (Bytes{4, 0, 0, 0, 0x61, 0x62, 0x63, 0}));
  // The length counts the terminator: three letters and a zero make -4, which is 0xFFFFFFFC, low
  // byte first.
  EXPECT_EQ(Save(u"abc", {.forceUtf16 = true}),
            (Bytes{0xFC, 0xFF, 0xFF, 0xFF, 0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));
  EXPECT_EQ(Save(u"abc", {.swap = true}), (Bytes{0, 0, 0, 4, 0x61, 0x62, 0x63, 0}));
  EXPECT_EQ(Save(u"abc", {.forceUtf16 = true, .swap = true}),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFC, 0, 0x61, 0, 0x62, 0, 0x63, 0, 0}));
  // Anything outside ASCII takes the UTF-16 form even when it is not forced.
  EXPECT_EQ(Save(u"\u00e9"), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xE9, 0, 0, 0}));
  // One unit outside ASCII moves the whole text to UTF-16, so "x" also takes two bytes. Three
  // units give -3, and swapping puts the high byte first in the length and in each unit.
  EXPECT_EQ(Save(u"x\u4e2d", {.swap = true}),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFD, 0, 0x78, 0x4E, 0x2D, 0, 0}));
  EXPECT_EQ(Save(u""), (Bytes{0, 0, 0, 0}));
  // Forcing UTF-16 changes the empty string as well: a length of -1 and a two-byte terminator
  // replace the lone zero length.
  EXPECT_EQ(Save(u"", {.forceUtf16 = true}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
  // Embedded zeros travel as bytes of their own.
  EXPECT_EQ(Save(std::u16string(u"a\0b", 3)), (Bytes{4, 0, 0, 0, 0x61, 0, 0x62, 0}));
}

// An empty string can have a count of 0 or, holding just its terminator, of 1. Both have to save
// as length 0.
TEST(StringSerialFormTest, SavingALoneTerminatorWritesTheEmptyString) {
  GrowableArray<uint8> out;
  MemoryWriterStream writer(out);
  WideString lone(0, u'x');  // count 1
  ASSERT_EQ(lone.Count(), 1);
  StringSerialize(writer, lone);
  EXPECT_EQ(ToBytes(out), (Bytes{0, 0, 0, 0}));
}

struct LoadCase {
  const char* what;
  Bytes bytes;
  bool swap;
  // Cases with 0 here load under no limit; 999 is one below the lengths that the limit cases
  // declare.
  int64 maxSize;
  bool fails;
  std::u16string expected;  // the text after the load; "before" when it fails
};

TEST(StringSerialFormTest, LoadsOfEveryLengthForm) {
  const std::u16string before = u"before";
  // Lengths are written low byte first unless swapped. 0x3E8 is 1000 and 0xFFFFFC18 is -1000, each
  // just over the limit of 999. "Past the end" declares 5 characters with 4 present, and its
  // UTF-16 twin 3 units, 6 bytes, with 4 present. 0x80000001 is -(2^31 - 1), whose size in bytes
  // no longer fits a signed 32-bit value. The minimum int32 has no positive counterpart to use as
  // a count.
  const LoadCase cases[] = {
      {"8-bit, last byte forced to zero", {4, 0, 0, 0, 0x61, 0x62, 0x63, 0x41}, false, 0, false,
       u"abc"},
      {"8-bit, high byte becomes ?", {2, 0, 0, 0, 0xE9, 0}, false, 0, false, u"?"},
      {"UTF-16, cut at 0xFFFF", {0xFD, 0xFF, 0xFF, 0xFF, 0x61, 0, 0xFF, 0xFF, 0x62, 0}, false, 0,
       false, u"a"},
      {"UTF-16, 0xFFFF first", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x62, 0}, false, 0, false,
       u""},
      {"UTF-16, swapped", {0xFF, 0xFF, 0xFF, 0xFD, 0, 0x61, 0x4E, 0x2D, 0, 0}, true, 0, false,
       u"a\u4e2d"},
      {"8-bit, swapped length", {0, 0, 0, 3, 0x68, 0x69, 0}, true, 0, false, u"hi"},
      {"zero length", {0, 0, 0, 0}, false, 0, false, u""},
      {"length 1", {1, 0, 0, 0, 0}, false, 0, false, u""},
      {"length -1", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, false, 0, false, u""},
      {"minimum int32", {0, 0, 0, 0x80}, false, 0, true, before},
      {"over the size limit", {0xE8, 0x03, 0, 0}, false, 999, true, before},
      {"UTF-16 over the size limit", {0x18, 0xFC, 0xFF, 0xFF}, false, 999, true, before},
      {"past the end", {5, 0, 0, 0, 0x61, 0x62, 0x63, 0}, false, 0, true, before},
      {"UTF-16 past the end", {0xFD, 0xFF, 0xFF, 0xFF, 0x61, 0, 0x62, 0}, false, 0, true, before},
      {"hostile 8-bit length", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8}, false, 0, true,
       before},
      {"hostile UTF-16 length", {1, 0, 0, 0x80, 1, 2, 3, 4, 5, 6, 7, 8}, false, 0, true, before},
      {"length cut short", {4, 0}, false, 0, true, before},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Results must not depend on whether the size is known, so both ways of detecting a bad length
    // are run on the same bytes.
    for (bool hideSize : {false, true}) {
      const GrowableArray<uint8> bytes = ToArray(c.bytes);
      ProbingReader reader(bytes, hideSize);
      reader.SetByteSwapping(c.swap);
      reader.SetMaxSerializeSize(c.maxSize);
      // Starting from a non-empty text shows that a failed load keeps it and that an empty one
      // gives up its block.
      WideString text(before.c_str());
      StringSerialize(reader, text);
      EXPECT_EQ(reader.HasError(), c.fails);
      EXPECT_EQ(Text(text), c.expected);
      // Hostile lengths never ask for more than the bytes there are, or one bounded step.
      EXPECT_LE(reader.largestRead,
                hideSize ? 65536 : std::max<int64>(4, static_cast<int64>(c.bytes.size())));
      if (!c.fails && c.expected.empty()) {
        EXPECT_EQ(text.Count(), 0);
        EXPECT_EQ(text.Capacity(), 0);  // the empty string keeps no block
      }
    }
  }
}

TEST(StringSerialFormTest, AThousandUnitsWithoutALimitAndNothingOnAFailedStream) {
  Bytes bytes = {0xE8, 0x03, 0, 0};
  // The declared 1000 units include the terminator. The last "q" is overwritten by the forced
  // zero, which is why 999 remain.
  bytes.resize(4 + 1000, 'q');
  const GrowableArray<uint8> array = ToArray(bytes);
  MemoryReaderStream reader(array);
  WideString text;
  StringSerialize(reader, text);
  EXPECT_FALSE(reader.HasError());
  EXPECT_EQ(text.Len(), 999);
  // The room read, as the allocator rounds it.
  EXPECT_EQ(text.Capacity(), static_cast<int32>(MemoryRoundedBlockSize(1000 * sizeof(char16)) / sizeof(char16)));

  // These bytes just loaded correctly, so the error mark alone can be what keeps the old text in
  // place.
  MemoryReaderStream failed(array);
  failed.MarkFailed();
  WideString kept(u"kept");
  StringSerialize(failed, kept);
  EXPECT_EQ(Text(kept), u"kept");
}

TEST(StringSerialFormTest, RandomStringsRoundTripUnderBothFlags) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    std::u16string units(random() % 40, u'a');
    // Kinds 2 and 3 both reach the default case, so half of the rounds draw from the wide range.
    const int kind = round % 4;
    for (char16& unit : units) {
      switch (kind) {
        case 0: unit = static_cast<char16>(random() % 0x80); break;  // ASCII, zeros included
        case 1: unit = static_cast<char16>(0xD800 + random() % 0x800); break;  // lone surrogates
        // The remainder stops at 0xFFFE. A text holding 0xFFFF is cut at its first zero on loading
        // and would not come back equal.
        default: unit = static_cast<char16>(random() % 0xFFFF); break;  // all but 0xFFFF
      }
    }
    for (bool force : {false, true}) {
      for (bool swap : {false, true}) {
        GrowableArray<uint8> out;
        MemoryWriterStream writer(out);
        Configure(writer, {force, swap});
        WideString saved = FromUnits(units);
        StringSerialize(writer, saved);
        MemoryReaderStream reader(out);
        Configure(reader, {force, swap});
        WideString loaded(u"old");
        StringSerialize(reader, loaded);
        ASSERT_FALSE(reader.HasError());
        // Reading must end exactly where writing did, or the next value in a stream would be
        // misread.
        ASSERT_EQ(reader.Tell(), out.Count());
        ASSERT_EQ(Text(loaded), units) << "round " << round << " force " << force << " swap "
                                       << swap;
      }
    }
  }
}

TEST(StringSerialFormTest, NamesTravelAsTheirText) {
  GrowableArray<uint8> out;
  MemoryWriterStream writer(out);
  NameValue saved = NameValue::FromText(u"SerialName_12");
  NameValueSerialize(writer, saved);
  // Thirteen characters and the terminator give the length 14.
  EXPECT_EQ(ToBytes(out), (Bytes{14, 0, 0, 0, 'S', 'e', 'r', 'i', 'a', 'l', 'N', 'a', 'm', 'e',
                                 '_', '1', '2', 0}));
  MemoryReaderStream reader(out);
  NameValue loaded;
  reader << loaded;
  EXPECT_FALSE(reader.HasError());
  EXPECT_EQ(loaded, saved);
  // The number is held one above the suffix in the text: "_12" loads as 13.
  EXPECT_EQ(loaded.number, 13);

  // A name text too long for the table fails the stream instead of stopping the process.
  GrowableArray<uint8> longName;
  MemoryWriterStream longWriter(longName);
  // As a plain string this is well formed, so the failure below comes from the length limit of
  // names and not from the stream's bytes.
  WideString text(2000, u'n');
  StringSerialize(longWriter, text);
  MemoryReaderStream longReader(longName);
  NameValue kept = saved;
  NameValueSerialize(longReader, kept);
  EXPECT_TRUE(longReader.HasError());
  EXPECT_EQ(kept, saved);
}

TEST(StringSerialFormTest, PaddedNarrowFieldsAreWrittenOnly) {
  GrowableArray<uint8> out;
  MemoryWriterStream writer(out);
  // Three units padded to 5 give "ab?" and two zero bytes. In the next call the minimum of 1 is
  // below the length, so all three characters are written, with no terminator.
  StringWritePaddedNarrow(WideString(u"ab\u00e9"), writer, 5);
  StringWritePaddedNarrow(WideString(u"xyz"), writer, 1);
  EXPECT_EQ(ToBytes(out),
            (Bytes{5, 0, 0, 0, 'a', 'b', '?', 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'}));
  MemoryReaderStream reader(out);
  // Must be alive before the call below, so that the failed check arrives as an exception the test
  // can catch.
  ScopedCheckThrows throws;
  EXPECT_THROW(StringWritePaddedNarrow(WideString(u"a"), reader, 1), CheckFailedError);
}

}  // namespace
}  // namespace keel
