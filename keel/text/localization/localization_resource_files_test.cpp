/*
 * Checks both resource file formats byte for byte, through memory streams and, in the last test,
 * through files on disk. ByteBuilder lays out files by hand; Write and Read run the real writer
 * and reader over byte arrays, so a table can be written, patched at known offsets and read back.
 * Most damage tests start from the 82-byte file of OneEntryTable, whose field positions they use
 * as plain numbers. The fixture records errors and warnings, because how many are logged is part
 * of what is checked.
 */
#include "keel/text/localization/localization_resource_files.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/string_hash.h"
#include "keel/strings/text_testing.h"
#include "keel/text/localization/text_key_serial_form.h"

namespace keel {
namespace {

using Bytes = std::vector<uint8>;

// Little-endian byte builder for hand-made files.
struct ByteBuilder {
  Bytes bytes;
  ByteBuilder& U8(uint8 v) {
    bytes.push_back(v);
    return *this;
  }
  ByteBuilder& U32(uint32 v) {
    // The low byte goes first: 67 (0x43) becomes 43 00 00 00. Byte swapping is not built here; the
    // golden test reverses the fields itself.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8>(v >> (8 * i)));
    return *this;
  }
  ByteBuilder& I64(int64 v) {
    // The value is shifted as unsigned, so -1 gives eight FF bytes.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8>(static_cast<uint64>(v) >> (8 * i)));
    return *this;
  }
  // The 8-bit string form with its terminator.
  ByteBuilder& Str(const std::string& s) {
    // An empty text is a bare length of 0 with no terminator, whereas Key writes an empty key as
    // length 1 and a terminator.
    if (s.empty()) return U32(0);
    // The length counts the terminator: "Ja" is stored as 3, then 4A 61 00.
    U32(static_cast<uint32>(s.size() + 1));
    for (char c : s) bytes.push_back(static_cast<uint8>(c));
    return U8(0);
  }
  ByteBuilder& Key(const std::string& s) {
    U32(static_cast<uint32>(s.size() + 1));
    for (char c : s) bytes.push_back(static_cast<uint8>(c));
    return U8(0);
  }
  // The key form of versions 2 and 3: the hash, then the key. The empty key carries hash 0 instead
  // of a computed one.
  ByteBuilder& HashedKey(const std::string& s) {
    // Each char is widened to one unit unchanged, so this suits ASCII keys only.
    const std::u16string wide(s.begin(), s.end());
    return U32(s.empty() ? 0 : StringViewHash(wide.c_str(), static_cast<int32>(wide.size()))).Key(s);
  }
  ByteBuilder& Magic(const uint32 (&magic)[4]) {
    for (uint32 w : magic) U32(w);
    return *this;
  }
  size_t Size() const { return bytes.size(); }
  // Overwrites eight bytes already present and does not grow the buffer, so at + 8 must not exceed
  // Size(). It sets the string table offset at byte 17 once the table's place is known.
  void PatchI64(size_t at, int64 v) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<uint8>(static_cast<uint64>(v) >> (8 * i));
  }
};

uint32 Hash(const char16* text) { return StringViewHash(text, -1); }
// The source hash stored with an entry, made by the same call with seed 0 that SourceHash in the
// service uses.
uint32 Crc(const char16* text) { return StringCrc32(text, 0); }

// Runs the real writer into memory and returns the bytes. The stream must be switched out of
// loading and given its byte order before the first integer is written.
Bytes Write(const LocalizationEntryTable& table, bool swap = false) {
  GrowableArray<uint8> out;
  MemoryWriterStream writer(out);
  writer.SetLoading(false);
  writer.SetByteSwapping(swap);
  EXPECT_TRUE(WriteLocalizationTableFile(table, writer));
  return Bytes(out.Data(), out.Data() + out.Count());
}

// Runs the real reader over the bytes. The source file name is fixed to file.ktexts, which later
// checks expect in the entries; like the priority, it comes from the caller and not from the file.
bool Read(LocalizationEntryTable& table, const Bytes& bytes, bool swap = false,
          int32 priority = 0) {
  MemoryReaderStream reader(bytes.data(), static_cast<int64>(bytes.size()));
  reader.SetByteSwapping(swap);
  return ReadLocalizationTableFile(table, reader, PooledTextKey(u"file.ktexts"), priority);
}

// Empty names are looked up as default-constructed keys, the form in which the tests also add an
// entry without a namespace.
const LocalizationEntry* Find(const LocalizationEntryTable& table, const char16* ns, const char16* key) {
  return table.Find(TextIdentity{ns[0] != 0 ? PooledTextKey(ns) : PooledTextKey(),
                                 key[0] != 0 ? PooledTextKey(key) : PooledTextKey()});
}

// The offsets used by the golden, key hash and hostile tests depend on these exact texts. "UI",
// "Ok" and "Ja" each take three bytes with the terminator; a text of another length would move
// every field behind it, and the patches would hit the wrong bytes.
LocalizationEntryTable OneEntryTable() {
  LocalizationEntryTable table;
  AddLocalizationEntry(table, PooledTextKey(u"UI"), PooledTextKey(u"Ok"), WideString(u"OK"),
                       WideString(u"Ja"), 0, PooledTextKey());
  return table;
}

// Its device takes the errors and warnings.
class ResourceFilesTest : public ::testing::Test {
 protected:
  // The string form logs its own refusals; only this reader's errors are counted.
  std::vector<std::u16string> Errors() const { return log_.Texts(kLogLevelError, u"localization"); }
  std::vector<std::u16string> Warnings() const { return log_.Texts(kLogLevelWarning); }

  RecordingLogDevice log_;
  // Must stay below log_: members are built in declaration order and destroyed in reverse, so the
  // route is gone before the device it points to.
  ScopedErrorWarningDevice route_{log_};
};

TEST_F(ResourceFilesTest, EmptyTableIsThirtySevenBytes) {
  // The sum is 16 magic bytes, 1 version byte, 8 for the offset and 4 each for the entry count and
  // namespace count, which makes 33. The string table therefore starts at 33 and is just its count
  // of 0, giving 37 bytes.
  const Bytes expected = ByteBuilder().Magic(kEntriesFileMagic).U8(3).I64(33).U32(0).U32(0).U32(0).bytes;
  const Bytes written = Write(LocalizationEntryTable());
  EXPECT_EQ(written, expected);
  EXPECT_EQ(written.size(), 37u);
  // The magic is spelled out as bytes too, so a wrong constant cannot pass by appearing on both
  // sides of the first comparison.
  const Bytes head = {0x4B, 0x45, 0x45, 0x4C, 0x4C, 0x4F, 0x43, 0x54, 0x41, 0x42, 0x4C, 0x45, 0x1A, 0x0D, 0x0A, 0x00};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), written.begin()));
}

TEST_F(ResourceFilesTest, OneEntryGoldenPlainAndSwapped) {
  // After the 17 bytes of magic and version comes the offset 0x43, which is 67: a 33-byte header
  // plus a 34-byte block for UI and Ok. At 67 stand the string count, the length 3, "Ja" with its
  // terminator and the use count 1, ending at 82.
  const Bytes expected = {
      0x4B, 0x45, 0x45, 0x4C, 0x4C, 0x4F, 0x43, 0x54, 0x41, 0x42, 0x4C, 0x45, 0x1A, 0x0D, 0x0A, 0x00,
      0x03, 0x43, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0,
      0x73, 0x0C, 0x91, 0x3F, 0x03, 0, 0, 0, 0x55, 0x49, 0x00, 0x01, 0, 0, 0,
      0x5C, 0xB0, 0xBB, 0xBA, 0x03, 0, 0, 0, 0x4F, 0x6B, 0x00, 0x14, 0xD0, 0x8A, 0xD9, 0, 0, 0, 0,
      0x01, 0, 0, 0, 0x03, 0, 0, 0, 0x4A, 0x61, 0x00, 0x01, 0, 0, 0};
  ASSERT_EQ(expected.size(), 82u);
  EXPECT_EQ(Write(OneEntryTable()), expected);

  // Swapped: every integer reversed, the magic's words too, the characters as they are.
  Bytes swapped = expected;
  auto reverse = [&](size_t at, size_t n) { std::reverse(swapped.begin() + at, swapped.begin() + at + n); };
  for (size_t at : {0, 4, 8, 12}) reverse(at, 4);
  reverse(17, 8);
  // In order: entry count, namespace count, namespace hash, namespace length, key count, key hash,
  // key length, source hash, string index, string count, text length and use count. The version at
  // byte 16 is a single byte and stays as it is.
  for (size_t at : {25, 29, 33, 37, 44, 48, 52, 59, 63, 67, 71, 78}) reverse(at, 4);
  EXPECT_EQ(Write(OneEntryTable(), true), swapped);

  // Both byte orders must read to the same entry. Priority 7 and the source file are the values
  // handed to Read, which shows that they are not stored in the file.
  for (bool swap : {false, true}) {
    LocalizationEntryTable table;
    ASSERT_TRUE(Read(table, swap ? swapped : expected, swap, 7));
    ASSERT_EQ(table.Count(), 1);
    const LocalizationEntry* entry = Find(table, u"UI", u"Ok");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::u16string(entry->text.Chars()), u"Ja");
    EXPECT_EQ(entry->sourceHash, Crc(u"OK"));
    EXPECT_EQ(entry->priority, 7);
    EXPECT_EQ(std::u16string(entry->sourceFile.chars), u"file.ktexts");
  }
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ResourceFilesTest, KeyForms) {
  struct Case {
    const char16* text;
    Bytes bytes;
  };
  // The count includes the terminator, and its sign tells the character width. A positive count
  // means one byte per character; the second case has -2 (FE FF FF FF), so two 16-bit units
  // follow, E9 00 and the terminator.
  const Case cases[] = {{u"", {0x01, 0, 0, 0, 0x00}},
                        {u"\u00E9", {0xFE, 0xFF, 0xFF, 0xFF, 0xE9, 0x00, 0x00, 0x00}},
                        {u"UI", {0x03, 0, 0, 0, 0x55, 0x49, 0x00}}};
  for (const Case& c : cases) {
    GrowableArray<uint8> out;
    MemoryWriterStream writer(out);
    writer.SetLoading(false);
    PooledTextKey key = c.text[0] != 0 ? PooledTextKey(c.text) : PooledTextKey();
    SerializeTextKey(writer, key, TextKeyForm::kString);
    EXPECT_EQ(Bytes(out.Data(), out.Data() + out.Count()), c.bytes);
    MemoryReaderStream reader(c.bytes.data(), static_cast<int64>(c.bytes.size()));
    // Starts out filled, so the empty case also proves that loading replaces the old key and its
    // hash.
    PooledTextKey loaded(u"something");
    ASSERT_TRUE(SerializeTextKey(reader, loaded, TextKeyForm::kString));
    EXPECT_EQ(loaded, key);
    EXPECT_EQ(loaded.hash, c.text[0] != 0 ? Hash(c.text) : 0u);
  }
}

TEST_F(ResourceFilesTest, KeyLengthsBeyondTheBytesLeftFailWithoutAllocating) {
  // 2^31 - 1 characters announced in a 12-byte stream; then INT32_MIN; then too many units.
  const Bytes cases[] = {ByteBuilder().U32(0x7FFFFFFF).U32(0).U32(0).bytes,
                         ByteBuilder().U32(0x80000000u).U32(0).bytes,
                         ByteBuilder().U32(static_cast<uint32>(-5)).U32(0x00410041).bytes};
  // The first case has 8 bytes left after its length. The second has no positive counterpart in 32
  // bits, so negating it cannot give a usable count. The third asks for 5 units, 10 bytes, with 4
  // left. All must set the stream's error and leave the buffer empty.
  for (const Bytes& bytes : cases) {
    MemoryReaderStream reader(bytes.data(), static_cast<int64>(bytes.size()));
    CharBuffer128 buffer;
    EXPECT_FALSE(SerialStreamReadCharsInline128(reader, buffer));
    EXPECT_TRUE(reader.HasError());
    EXPECT_EQ(buffer.Count(), 0);
  }
  // A long key moves to the heap and reads whole.
  const std::string longKey(300, 'k');
  const Bytes bytes = ByteBuilder().Key(longKey).bytes;
  MemoryReaderStream reader(bytes.data(), static_cast<int64>(bytes.size()));
  CharBuffer128 buffer;
  ASSERT_TRUE(SerialStreamReadCharsInline128(reader, buffer));
  // The file's count is 301 with the terminator; Length() leaves it out, and the terminator is
  // checked at index 300.
  EXPECT_EQ(buffer.Length(), 300);
  EXPECT_EQ(buffer.Data()[299], 'k');
  EXPECT_EQ(buffer.Data()[300], 0);
}

// The entries of OneEntryTable plus a second namespace, written by hand in each older layout.
TEST_F(ResourceFilesTest, OlderVersionsReadToTheSameEntries) {
  // Writes two namespaces of one entry each, "UI"/"Ok" and the empty namespace with "Bye". With
  // hashed, each key is preceded by its hash; with indexed, each entry holds a position in the
  // string table, 0 or 1, in place of the text itself.
  auto block = [](ByteBuilder& b, bool hashed, bool indexed) {
    b.U32(2);
    auto key = [&](const std::string& s) { hashed ? b.HashedKey(s) : b.Key(s); };
    key("UI");
    b.U32(1);
    key("Ok");
    b.U32(Crc(u"OK"));
    indexed ? b.U32(0) : b.Str("Ja");
    key("");
    b.U32(1);
    key("Bye");
    b.U32(Crc(u"Bye"));
    indexed ? b.U32(1) : b.Str("Tschuess");
  };
  std::vector<std::pair<std::string, Bytes>> files;
  {
    // The oldest layout has no magic and no version byte: the file begins directly with the
    // namespace count. It is the one layout expected to raise a warning.
    ByteBuilder b;
    block(b, false, false);
    files.emplace_back("legacy", b.bytes);
  }
  {
    ByteBuilder b;
    b.Magic(kEntriesFileMagic).U8(0);
    block(b, false, false);
    files.emplace_back("v0", b.bytes);
  }
  for (int version : {1, 2}) {
    ByteBuilder b;
    // The string table offset is written as 0 first, because the table's position is known only
    // after the block is built.
    b.Magic(kEntriesFileMagic).U8(static_cast<uint8>(version)).I64(0);
    // Version 2 adds three things to version 1: this total entry count, the key hashes, and a use
    // count after each text.
    if (version == 2) b.U32(2);
    block(b, version == 2, true);
    // The offset field sits at 17, behind 16 magic bytes and the version byte. Size() is at this
    // moment the place where the string count goes next, so the patch has to come before it is
    // appended.
    b.PatchI64(17, static_cast<int64>(b.Size()));
    b.U32(2).Str("Ja");
    if (version == 2) b.U32(1);
    b.Str("Tschuess");
    if (version == 2) b.U32(1);
    files.emplace_back("v" + std::to_string(version), b.bytes);
  }
  LocalizationEntryTable reference;
  AddLocalizationEntry(reference, PooledTextKey(u"UI"), PooledTextKey(u"Ok"), WideString(u"OK"),
                       WideString(u"Ja"), 0, PooledTextKey());
  AddLocalizationEntry(reference, PooledTextKey(), PooledTextKey(u"Bye"), WideString(u"Bye"),
                       WideString(u"Tschuess"), 0, PooledTextKey());
  // Version 3 comes from the real writer, so this row also checks that writer and reader agree.
  files.emplace_back("v3", Write(reference));
  for (const auto& [name, bytes] : files) {
    log_.Clear();
    LocalizationEntryTable table;
    ASSERT_TRUE(Read(table, bytes)) << name;
    ASSERT_EQ(table.Count(), 2) << name;
    EXPECT_EQ(std::u16string(Find(table, u"UI", u"Ok")->text.Chars()), u"Ja") << name;
    EXPECT_EQ(std::u16string(Find(table, u"", u"Bye")->text.Chars()), u"Tschuess") << name;
    EXPECT_EQ(Find(table, u"", u"Bye")->sourceHash, Crc(u"Bye")) << name;
    // The log is cleared for each file, so the count belongs to this layout alone.
    EXPECT_EQ(Warnings().size(), name == "legacy" ? 1u : 0u) << name;
  }
}

TEST_F(ResourceFilesTest, UnknownVersionsAreRefused) {
  LocalizationEntryTable table = OneEntryTable();
  // The offset -1 means that there is no string table, so the version is the only thing to object
  // to. The entry already in the table must survive the refusal.
  const Bytes v4 = ByteBuilder().Magic(kEntriesFileMagic).U8(4).I64(-1).U32(0).U32(0).bytes;
  EXPECT_FALSE(Read(table, v4));
  EXPECT_EQ(table.Count(), 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find(u"version 4"), std::u16string::npos);
  EXPECT_NE(Errors()[0].find(u"newest known is 3"), std::u16string::npos);

  log_.Clear();
  const Bytes descriptor = ByteBuilder().Magic(kDescriptorFileMagic).U8(1).Str("en").Str("Core").bytes;
  MemoryReaderStream reader(descriptor.data(), static_cast<int64>(descriptor.size()));
  LocalizationDescriptor out;
  EXPECT_FALSE(ReadLocalizationDescriptor(out, reader, WideString(u"d.locdesc")));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find(u"version 1"), std::u16string::npos);
  EXPECT_NE(Errors()[0].find(u"only known is 0"), std::u16string::npos);
}

TEST_F(ResourceFilesTest, SharedTextsAndUseCounts) {
  LocalizationEntryTable table;
  for (const char16* key : {u"a", u"b", u"c"}) {
    AddLocalizationEntry(table, PooledTextKey(u"NS"), PooledTextKey(key), WideString(u"src"),
                         WideString(u"same"), 0, PooledTextKey());
  }
  Bytes bytes = Write(table);
  // The string table: count 1, "same", use count 3 at the end.
  ASSERT_GE(bytes.size(), 4u);
  // The string table is the last 17 bytes: count 4, length 4, "same" with its terminator 5, use
  // count 4. So the count's low byte is at size - 17 and the use count's at size - 4. A count of 1
  // for three entries shows that the text is stored once.
  EXPECT_EQ(bytes[bytes.size() - 4], 3);
  EXPECT_EQ(bytes[bytes.size() - 17], 1);

  // All three entries must get their text whatever the use count says: 3 is exact, 1 is too low
  // and is warned once although two entries go beyond it, and 0 is accepted without a warning.
  for (uint8 useCount : {3, 1, 0}) {
    bytes[bytes.size() - 4] = useCount;
    LocalizationEntryTable loaded;
    log_.Clear();
    ASSERT_TRUE(Read(loaded, bytes)) << int(useCount);
    ASSERT_EQ(loaded.Count(), 3);
    for (const auto& pair : loaded) EXPECT_EQ(std::u16string(pair.value.text.Chars()), u"same");
    // A use count of 1 for a text used thrice: the later entries copy from the first.
    EXPECT_EQ(Warnings().size(), useCount == 1 ? 1u : 0u) << int(useCount);
  }
}

TEST_F(ResourceFilesTest, PrecedenceWhileReading) {
  LocalizationEntryTable table;
  AddLocalizationEntry(table, PooledTextKey(u"UI"), PooledTextKey(u"Ok"), WideString(u"old"),
                       WideString(u"Alt"), 5, PooledTextKey(u"first"));
  const Bytes bytes = Write(OneEntryTable());
  // A smaller number wins. At 5 against 5 the entry already present stays; at 4 the file's entry
  // takes over.
  ASSERT_TRUE(Read(table, bytes, false, 5));  // a tie: the first stays
  EXPECT_EQ(std::u16string(Find(table, u"UI", u"Ok")->text.Chars()), u"Alt");
  ASSERT_TRUE(Read(table, bytes, false, 4));  // lower: replaces all four fields
  const LocalizationEntry* entry = Find(table, u"UI", u"Ok");
  EXPECT_EQ(std::u16string(entry->text.Chars()), u"Ja");
  EXPECT_EQ(entry->priority, 4);
  EXPECT_EQ(entry->sourceHash, Crc(u"OK"));
  EXPECT_EQ(std::u16string(entry->sourceFile.chars), u"file.ktexts");
}

TEST_F(ResourceFilesTest, MissingStringTableGivesEmptyTextsWithAWarningEach) {
  // The offset -1 announces no string table. Both entries are still added, and index 0 is warned
  // just like index 5, since there is no text for either.
  const Bytes v1 = ByteBuilder()
                       .Magic(kEntriesFileMagic).U8(1).I64(-1).U32(1)
                       .Key("NS").U32(2).Key("a").U32(1).U32(0).Key("b").U32(2).U32(5)
                       .bytes;
  LocalizationEntryTable table;
  ASSERT_TRUE(Read(table, v1));
  ASSERT_EQ(table.Count(), 2);
  EXPECT_TRUE(Find(table, u"NS", u"a")->text.IsEmpty());
  EXPECT_EQ(Warnings().size(), 2u);
}

TEST_F(ResourceFilesTest, StoredKeyHashThatDiffersIsWarnedOncePerFile) {
  Bytes bytes = Write(OneEntryTable());
  // Bytes 33 and 48 are the low bytes of the two stored key hashes. Two hashes are wrong but one
  // warning is expected, and both keys must still be found by their text.
  bytes[33] ^= 0xFF;  // H(UI)
  bytes[48] ^= 0xFF;  // H(Ok)
  LocalizationEntryTable table;
  ASSERT_TRUE(Read(table, bytes)) << (Errors().empty() ? std::string() : Show(Errors()[0].c_str()));
  ASSERT_NE(Find(table, u"UI", u"Ok"), nullptr);  // interned under the computed hash
  EXPECT_EQ(Warnings().size(), 1u);
}

// Hostile files: every truncation, and counts, offsets and lengths the file cannot hold. The
// read stops with false at the first bad record, keeps what it read before, allocates no more
// than the file's size suggests, and logs one error.
TEST_F(ResourceFilesTest, HostileFilesStopAtTheFirstBadRecord) {
  const Bytes good = Write(OneEntryTable());
  // Every length from 0 to 81 must fail with an empty table. Even losing the last byte of the use
  // count adds nothing, so the string table has to be read before the first entry is added.
  for (size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
    LocalizationEntryTable table;
    log_.Clear();
    EXPECT_FALSE(Read(table, cut)) << n;
    EXPECT_EQ(table.Count(), 0) << n;
    EXPECT_LE(Errors().size(), 1u) << n;
  }
  struct Patch {
    const char* what;
    size_t at;
    uint32 value;
  };
  // The positions are those of the 82-byte file: 25 and 29 in the header, 37 and 44 in the
  // namespace, 52 in the key, 67 and 71 in the string table. The values stand for huge counts, -1,
  // or the smallest 32-bit integer.
  const Patch patches[] = {{"entry count", 25, 0x7FFFFFFF},
                           {"namespace count", 29, 0xFFFFFFFF},
                           {"key count", 44, 0xFFFFFFFF},
                           {"namespace length", 37, 0x7FFFFFFF},
                           {"key length", 52, 0x80000000u},
                           {"string count", 67, 0x7FFFFFFF},
                           {"string length", 71, 0x7FFFFFFF}};
  for (const Patch& p : patches) {
    Bytes bytes = good;
    for (int i = 0; i < 4; ++i) bytes[p.at + i] = static_cast<uint8>(p.value >> (8 * i));
    LocalizationEntryTable table;
    log_.Clear();
    EXPECT_FALSE(Read(table, bytes)) << p.what;
    EXPECT_EQ(table.Count(), 0) << p.what;
    EXPECT_EQ(Errors().size(), 1u) << p.what;
  }
  // Refused are 0 and 32, which lie inside the 33-byte header, 83, which is past the end of the
  // 82-byte file, a negative value other than -1, and the largest one, to which nothing can be
  // added without overflow.
  for (int64 offset : {int64{0}, int64{32}, int64{83}, int64{-2}, INT64_MAX}) {
    Bytes bytes = good;
    ByteBuilder b;
    b.bytes = bytes;
    b.PatchI64(17, offset);
    LocalizationEntryTable table;
    EXPECT_FALSE(Read(table, b.bytes)) << offset;
    EXPECT_EQ(table.Count(), 0) << offset;
  }
  // Earlier entries stay: the second namespace block is cut short (no string table, so the
  // texts are empty and each entry is warned).
  LocalizationEntryTable two = OneEntryTable();
  AddLocalizationEntry(two, PooledTextKey(u"Z"), PooledTextKey(u"k"), WideString(u"s"),
                       WideString(u"t"), 0, PooledTextKey());
  ByteBuilder b;
  b.bytes = Write(two);
  b.PatchI64(17, -1);
  // Keeps the 33-byte header, the 34-byte UI block and 10 bytes of the next one: its hash, its
  // length and "Z" with the terminator. The data ends just where the key count of that namespace
  // should be.
  b.bytes.resize(33 + 34 + 10);
  LocalizationEntryTable table;
  log_.Clear();
  EXPECT_FALSE(Read(table, b.bytes));
  EXPECT_EQ(table.Count(), 1);
  EXPECT_NE(Find(table, u"UI", u"Ok"), nullptr);
  EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(ResourceFilesTest, DescriptorGoldenAndRefusals) {
  // The 33 bytes are the magic, a version byte of 0, then "en" with length 3 and "Core" with
  // length 5, each ending in a terminator.
  const Bytes expected = {0x4B, 0x45, 0x45, 0x4C, 0x4C, 0x4F, 0x43, 0x44, 0x45, 0x53, 0x43,
                          0x52, 0x1A, 0x0D, 0x0A, 0x00, 0x00, 0x03, 0, 0, 0, 0x65, 0x6E,
                          0x00, 0x05, 0, 0, 0, 0x43, 0x6F, 0x72, 0x65, 0x00};
  GrowableArray<uint8> out;
  MemoryWriterStream writer(out);
  writer.SetLoading(false);
  WriteLocalizationDescriptor({WideString(u"en"), WideString(u"Core")}, writer);
  EXPECT_EQ(Bytes(out.Data(), out.Data() + out.Count()), expected);

  LocalizationDescriptor read;
  MemoryReaderStream reader(expected.data(), static_cast<int64>(expected.size()));
  ASSERT_TRUE(ReadLocalizationDescriptor(read, reader, WideString(u"d")));
  EXPECT_EQ(std::u16string(read.nativeCulture.Chars()), u"en");
  EXPECT_EQ(std::u16string(read.resourceName.Chars()), u"Core");

  // Either name can spoil the file, through a slash, a backslash, or being exactly "." or "..".
  const std::pair<std::string, std::string> refused[] = {
      {"../../x", "Core"}, {"en", "a/b"}, {"en", "a\\b"}, {"..", "Core"}, {"en", "."}};
  for (const auto& [culture, resource] : refused) {
    const Bytes bytes = ByteBuilder().Magic(kDescriptorFileMagic).U8(0).Str(culture).Str(resource).bytes;
    MemoryReaderStream r(bytes.data(), static_cast<int64>(bytes.size()));
    LocalizationDescriptor d;
    EXPECT_FALSE(ReadLocalizationDescriptor(d, r, WideString(u"d"))) << culture << " " << resource;
    // Holds for the pairs with a good culture too: a bad resource name must not leave a
    // half-filled descriptor behind.
    EXPECT_TRUE(d.nativeCulture.IsEmpty());
  }
  // The table file's magic shares its first word with the descriptor's and differs from the second
  // on, so more than the first word has to be compared.
  const Bytes wrongMagic = ByteBuilder().Magic(kEntriesFileMagic).U8(0).Str("en").Str("Core").bytes;
  MemoryReaderStream r(wrongMagic.data(), static_cast<int64>(wrongMagic.size()));
  EXPECT_FALSE(ReadLocalizationDescriptor(read, r, WideString(u"d")));
}

TEST_F(ResourceFilesTest, PlainPathComponents) {
  // Only the exact names "." and ".." are special; three dots form an ordinary name.
  const std::pair<const char16*, bool> cases[] = {{u"de", true},  {u"de-AT", true}, {u"", false},
                                                  {u".", false},  {u"..", false},   {u"...", true},
                                                  {u"a/b", false}, {u"a\\b", false}, {u"/", false}};
  for (const auto& [name, plain] : cases) {
    EXPECT_EQ(IsPlainPathComponent(WideString(name)), plain) << Show(name);
    WideString path(u"/base");
    EXPECT_EQ(AppendPlainPathComponent(path, WideString(name), u"culture"), plain);
    // A refused name must leave the path as it was, without even a separator added.
    EXPECT_EQ(std::u16string(path.Chars()), plain ? u"/base/" + std::u16string(name) : u"/base");
  }
}

TEST_F(ResourceFilesTest, FilesOnDisk) {
  ScratchDirectory scratch;
  const WideString path(scratch.Wide("de/Core.ktexts").c_str());
  ASSERT_TRUE(SaveLocalizationTableFile(OneEntryTable(), path));
  LocalizationEntryTable table;
  ASSERT_TRUE(LoadLocalizationTableFile(table, path, 3));
  // When loading from disk, the path itself becomes the entry's source file.
  EXPECT_EQ(std::u16string(Find(table, u"UI", u"Ok")->sourceFile.chars), std::u16string(path.Chars()));
  LocalizationEntryTable fromDirectory;
  LoadLocalizationTableDirectory(fromDirectory, WideString(scratch.Wide("de").c_str()), 1);
  EXPECT_EQ(fromDirectory.Count(), 1);
  // A missing directory is not a failure to the caller, unlike the missing single file on the next
  // line, which returns false.
  LoadLocalizationTableDirectory(fromDirectory, WideString(scratch.Wide("missing").c_str()), 1);
  EXPECT_FALSE(LoadLocalizationTableFile(table, WideString(scratch.Wide("none.ktexts").c_str()), 0));

  const WideString descriptorPath(scratch.Wide("Core.locdesc").c_str());
  ASSERT_TRUE(SaveLocalizationDescriptorFile({WideString(u"en"), WideString(u"Core")}, descriptorPath));
  LocalizationDescriptor descriptor;
  ASSERT_TRUE(LoadLocalizationDescriptorFile(descriptor, descriptorPath));
  EXPECT_EQ(std::u16string(descriptor.resourceName.Chars()), u"Core");
  EXPECT_FALSE(LoadLocalizationDescriptorFile(descriptor, WideString(scratch.Wide("no.locdesc").c_str())));
}

}  // namespace
}  // namespace keel
