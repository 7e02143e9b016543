/*
 * Checks that texts written to a byte stream come back unchanged, that the bytes equal stored
 * golden files, and that older layouts and damaged data load in a defined way. Save and Load run
 * LocalizedText::Serialize over in-memory streams, while Craft and the Put helpers lay down bytes
 * field by field for layouts the current writer does not produce. KindCases supplies the sample
 * texts for both the golden comparison and the truncation loop. Generator factories, the identity
 * tracking mode, the table load handler and the string tables are state shared by the whole
 * process, so the fixture or the test that changes them also puts them back.
 */
#include "keel/text/culture/text_serialization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/string_serial_form.h"
#include "keel/strings/structured_serial_stream.h"
#include "keel/strings/text_testing.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/culture/number_formatting_rules.h"
#include "keel/text/culture/number_parsing.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/string_table_registry.h"
#include "keel/text/localization/text_table_load_handler.h"
#include "keel/text/localization/text_table_registry.h"
#include "keel/text/values/localized_text.h"
#include "keel/text/values/text_key_serial_forms.h"
#include "keel/text/values/text_source_records.h"

namespace keel {
namespace {

using Bytes = std::vector<uint8>;

// Copies the written bytes into a vector, the type that the readers take and that the expectations
// compare with ==.
Bytes ToBytes(const GrowableArray<uint8>& array) { return Bytes(array.Data(), array.Data() + array.Count()); }

// A writer and a reader with the stream properties text serialization reads.
class TestWriter : public MemoryWriterStream {
 public:
  // The bytes land in the caller's array, which is read once the text has been written. Persistent
  // is the default here because it decides whether flags are cleared and new keys are given, and
  // the format version lets every field gated by it be written.
  explicit TestWriter(GrowableArray<uint8>& bytes) : MemoryWriterStream(bytes) {
    SetLoading(false);
    SetPersistent(true);
    SetFormatVersion(kLatestTextFormatVersion);
  }
  // Reports the namespace a test put into the stream, empty by default. With "DocB" set, a text
  // under "Level [DocA]" is written under "Level [DocB]".
  void GetTextNamespace(WideString& out) const override { out = textNamespace; }
  WideString textNamespace;
};

class TestReader : public MemoryReaderStream {
 public:
  // The stream is given a pointer and a length into the vector, so callers keep the vector in a
  // named variable or parameter for as long as they read. Flags and format version mirror
  // TestWriter, since gated fields are read correctly only under the version they were written at.
  explicit TestReader(const Bytes& bytes) : MemoryReaderStream(bytes.data(), int64(bytes.size())) {
    SetLoading(true);
    SetPersistent(true);
    SetFormatVersion(kLatestTextFormatVersion);
  }
  void GetTextNamespace(WideString& out) const override { out = textNamespace; }
  WideString textNamespace;
};

// The literal form exposes the fields behind a text, so comparing it finds differences that two
// equal display strings would hide.
WideString LiteralOf(const LocalizedText& text) {
  WideString form;
  text.ExportToString(form, true);
  return form;
}

// The text is taken by value because Serialize works in both directions and wants a text it may
// modify. The copy still shares its display string with the caller's text, which is why an
// identity given during a save can be looked up through the original afterwards.
Bytes Save(LocalizedText text, bool swap = false, bool persistent = true) {
  GrowableArray<uint8> bytes;
  TestWriter writer(bytes);
  writer.SetByteSwapping(swap);
  writer.SetPersistent(persistent);
  LocalizedText::Serialize(writer, text);
  EXPECT_FALSE(writer.HasError());
  return ToBytes(bytes);
}

// Loads from the bytes; false when the stream failed. textVersion 0 keeps the latest.
bool Load(const Bytes& bytes, LocalizedText& out, bool swap = false, int32 formatVersion = kLatestTextFormatVersion,
          int32 textVersion = 0) {
  TestReader reader(bytes);
  // Byte order and versions have to be set before Serialize runs, because they decide how the very
  // first field is read.
  reader.SetByteSwapping(swap);
  reader.SetFormatVersion(formatVersion);
  if (textVersion != 0) reader.SetVersion(TextSerializationVersionId(), textVersion);
  LocalizedText::Serialize(reader, out);
  // Leftover bytes count as a failure too: a load that skips a field at the end leaves Tell short
  // of the size even though the stream reports no error.
  return !reader.HasError() && reader.Tell() == int64(bytes.size());
}

// Bytes written by hand, field by field.
Bytes Craft(const std::function<void(SerialStream&)>& write) {
  // A plain writer is enough here, as the callbacks put down single fields and no text is
  // serialized whose layout would depend on the stream's properties.
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetLoading(false);
  write(writer);
  return ToBytes(bytes);
}

// The parameter type fixes the width of the field, four bytes here and one in PutTag, so callers
// can pass plain constants. Taking the value by copy gives the stream operator, which serves
// reading and writing alike, a variable to work on.
void Put(SerialStream& s, uint32 v) { s << v; }
void PutTag(SerialStream& s, int8 v) { s << v; }
void PutBool(SerialStream& s, bool v) { s << v; }
// Writes the string in the stream's own string form. The empty string is not zero bytes long: it
// takes four, as the byte count in the value group test relies on.
void PutString(SerialStream& s, const char16* text) {
  WideString string(text);
  StringSerialize(s, string);
}

// A generator of a type with a factory in the test's registry: a counter it saves.
class CountingGenerator : public TextGenerator {
 public:
  // The default of 0 serves the factories, which create the generator without a value and leave it
  // to SerializeFields to fill the counter in.
  explicit CountingGenerator(int32 n = 0) : n_(n) {}
  WideString GetDisplayString() const override { return WideString(u"#").AppendInt(n_); }
  WideString GetSourceString() const override { return GetDisplayString(); }
  // This name is the link between saved data and a factory. It has to agree with the name
  // TestFactories compares and the one a test registers, or loading finds no factory for the type.
  NameValue GetTypeId() const override { return NameValue::FromText(u"CountingGenerator"); }
  // One line serves both directions: writing stores the counter, reading overwrites it. A
  // generator saved with 7 is created with 0 on loading and shows "#7" only after this call.
  void SerializeFields(const SerialRecord& group) override { group.EnterField(u"N") << n_; }

 private:
  int32 n_;
};

class TestFactories : public TextGeneratorFactories {
 public:
  bool HasFactory(const NameValue& type) const override {
    return type == NameValue::FromText(u"CountingGenerator");
  }
  // Both arguments can be ignored because HasFactory admits a single type, and the saved counter
  // arrives later through SerializeFields.
  CountedRef<TextGenerator> Create(const NameValue&, const SerialRecord&) override {
    return MakeCounted<CountingGenerator>();
  }
};

class TextSerializationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CultureManager::Get(); }
  // The registered pointer leads into the fixture object, so TearDown has to replace it before the
  // fixture is destroyed.
  void SetUp() override { SetTextGeneratorFactories(&factories_); }
  void TearDown() override {
    SetTextGeneratorFactories(GetRegisteredTextGeneratorFactories());
    // Tests of the host mode set this to 1. Left on, it would make persistent saves in later tests
    // give out new keys, and their bytes would no longer match the golden files.
    SetTextIdentityTrackingMode(0);
  }
  TestFactories factories_;
};

// The pattern is itself a text, saved nested inside the format text. Making it culture invariant
// keeps keys and namespaces out of that nested part.
CountedRef<CompiledFormatPattern> Pattern(const char16* text) {
  return CompiledFormatPattern::MakeFromText(LocalizedText::AsCultureInvariant(WideString(text)));
}

constexpr int64 kTicks = 638000000000000000;  // a day of 2022, 12:53:20

struct KindCase {
  // The name is also the stem of the golden file, so renaming a case means renaming its two files,
  // the plain one and the one ending in "_swapped".
  const char* name;
  // A function rather than a finished text, so that each use builds a fresh one while the
  // fixture's factories are in place.
  std::function<LocalizedText()> make;
};

// The sample values are picked to make mistakes visible: -2.5 and 0.25 have exact binary forms,
// and 9007199254740993 is 2^53 + 1, which a double cannot hold, so an amount that passed through a
// double would come back changed.
std::vector<KindCase> KindCases() {
  NumberFormatSettings settings;
  // The two switches get opposite values and the digit counts differ from each other, so that
  // fields read in the wrong order do not cancel out.
  settings.alwaysSign = 1;
  settings.useGrouping = 0;
  settings.roundingMode = 4;
  settings.minimumIntegralDigits = 3;
  settings.minimumFractionalDigits = 2;
  settings.maximumFractionalDigits = 5;
  // The lambda for the settings case captures them by value because it outlives this function. The
  // pointer it passes on leads to its own copy.
  return {
      {"empty", [] { return LocalizedText(); }},
      {"invariant", [] { return LocalizedText::AsCultureInvariant(WideString(u"Hello")); }},
      {"plain", [] { return LocalizedText::FromString(WideString(u"plain words")); }},
      {"keyed",
       [] {
         return LocalizedText::MakeKeyed(WideString(u"Open"), PooledTextKey(u"Menu"), PooledTextKey(u"OpenFile"), 0);
       }},
      {"named",
       [] {
         FormatArgumentMap map;
         map.Add(WideString(u"who"), FormatArgValue::FromText(LocalizedText::AsCultureInvariant(WideString(u"Ann"))));
         map.Add(WideString(u"count"), FormatArgValue::FromInt64(3));
         return LocalizedText::FormatNamed(Pattern(u"{who} has {count}"), std::move(map));
       }},
      {"ordered",
       [] {
         GrowableArray<FormatArgValue> args;
         args.Add(FormatArgValue::FromUInt64(7));
         args.Add(FormatArgValue::FromDouble(-2.5));
         args.Add(FormatArgValue::FromFloat(0.25f));
         // The pattern has no {3}, so this argument cannot show up in the display string. Only the
         // literal form and the saved bytes reveal whether its value survived.
         args.Add(FormatArgValue::FromEnum(1));
         return LocalizedText::FormatOrdered(Pattern(u"{0} of {1} and {2}"), std::move(args));
       }},
      {"argrecords",
       [] {
         GrowableArray<FormatArgRecord> records;
         FormatArgRecord a;
         a.name = WideString(u"n");
         a.valueType = FormatArgRecord::kInteger;
         a.intValue = -12;
         FormatArgRecord b;
         b.name = WideString(u"t");
         b.textValue = LocalizedText::FromNumber(int32(5));
         records.Add(std::move(a));
         records.Add(std::move(b));
         return LocalizedText::FormatArgRecords(Pattern(u"{n}/{t}"), std::move(records));
       }},
      {"decimal", [] { return LocalizedText::FromNumber(12.345); }},
      {"decimal_settings", [settings] { return LocalizedText::FromNumber(int64(-42), &settings); }},
      {"percent", [] { return LocalizedText::FromPercent(0.5); }},
      {"currency", [] { return LocalizedText::FromCurrency(int64(1234), WideString(u"EUR")); }},
      {"currency_minor_units",
       [] { return LocalizedText::FromCurrencyMinorUnits(9007199254740993LL, WideString(u"EUR")); }},
      {"date", [] { return LocalizedText::FromDate(kTicks, 1, WideString(u"UTC")); }},
      {"time", [] { return LocalizedText::FromTime(kTicks, 2); }},
      {"datetime", [] { return LocalizedText::FromDateTime(kTicks, 3, 4, WideString(u"Zone/A")); }},
      {"transform", [] { return LocalizedText::AsCultureInvariant(WideString(u"x")).ToLower(); }},
      {"transform_keyed",
       [] {
         // A transform around a keyed text, so the namespace and key have to survive inside a
         // nested source.
         return LocalizedText::MakeKeyed(WideString(u"Save"), PooledTextKey(u"Menu"), PooledTextKey(u"Save"), 0)
             .ToUpper();
       }},
      {"generator", [] { return LocalizedText::FromGenerator(MakeCounted<CountingGenerator>(41)); }},
  };
}

std::filesystem::path GoldenDir() { return std::filesystem::path(KEEL_TEXT_GOLDEN_DIR); }

Bytes ReadGolden(const std::string& name) {
  // Binary mode keeps the platform from translating line ends inside the data. A file that cannot
  // be opened gives an empty vector, not an error, so a missing golden file appears as a mismatch
  // with the saved bytes.
  std::ifstream file(GoldenDir() / (name + ".bin"), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// KEEL_WRITE_GOLDEN=1 writes the files again (after a deliberate change of the form).
void CheckGolden(const std::string& name, const Bytes& bytes) {
  // Only the presence of the variable counts, so even the value 0 turns writing on. In this mode
  // nothing is compared. The files of older versions are not rewritten here, as no caller passes
  // their names, and the current writer could not produce the older layouts.
  if (std::getenv("KEEL_WRITE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(GoldenDir());
    std::ofstream file(GoldenDir() / (name + ".bin"), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return;
  }
  EXPECT_EQ(ReadGolden(name), bytes) << name;
}

TEST_F(TextSerializationTest, EveryKindRoundTripsAndMatchesItsGoldenFile) {
  for (const KindCase& c : KindCases()) {
    for (const bool swap : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (swap ? " swapped" : ""));
      const LocalizedText text = c.make();
      const Bytes bytes = Save(text, swap);
      CheckGolden(std::string(c.name) + (swap ? "_swapped" : ""), bytes);
      // The target starts as a different text, so a load that reports success without assigning
      // anything is noticed.
      LocalizedText loaded = LocalizedText::FromString(WideString(u"before"));
      ASSERT_TRUE(Load(bytes, loaded, swap));
      EXPECT_EQ(Text(loaded.ToString()), Text(text.ToString()));
      // A persistent save clears these two flags, so they are taken out of the original's flags
      // before comparing.
      EXPECT_EQ(loaded.GetFlags(), text.GetFlags() & ~(LocalizedText::kFlagReserved | LocalizedText::kFlagFromPlainString));
      if (!text.IsEmpty() && !text.IsCultureInvariant()) {
        // Equal display strings do not prove equal records: a plain string could show the same
        // words as a format. The source kind and the literal are therefore compared as well.
        EXPECT_EQ(loaded.GetData()->GetSourceRecord().GetKind(), text.GetData()->GetSourceRecord().GetKind());
        // The literal form shows every field of the record.
        WideString savedForm;
        WideString loadedForm;
        text.ExportToString(savedForm, true);
        loaded.ExportToString(loadedForm, true);
        EXPECT_EQ(Text(loadedForm), Text(savedForm));
      }
      // What loads saves again to the same bytes.
      EXPECT_EQ(Save(loaded, swap), bytes);
    }
  }
  // The golden files are read back by a reader that knows nothing of the writer.
  LocalizedText keyed;
  ASSERT_TRUE(Load(ReadGolden("keyed"), keyed));
  EXPECT_EQ(Text(keyed.ToString()), u"Open");
  PooledTextKey ns;
  PooledTextKey key;
  // The identity is looked up by the display string object, not by its characters. Finding it
  // means that loading bound the text to the string registered under that namespace and key.
  ASSERT_TRUE(GetLocalizationService()->FindPooledIdentityOfDisplayString(&keyed.GetData()->GetDisplayStringObject(), ns, key));
  EXPECT_EQ(std::u16string(ns.chars), u"Menu");
  EXPECT_EQ(std::u16string(key.chars), u"OpenFile");
}

// Files written before a field was added load as they did: the golden files of older versions
// are kept and read with the version they were written at.
TEST_F(TextSerializationTest, GoldenFilesOfOlderVersionsStillLoad) {
  struct Case {
    const char* file;
    int32 textVersion;
    // Builds what the file is expected to load as today, which need not be what was saved. The
    // ordered sample above carries the enum value 1, yet its file of version 41 is compared with a
    // text holding 0.
    std::function<LocalizedText()> make;
  };
  const Case cases[] = {
      {"currency_v40", 40, [] { return LocalizedText::FromCurrency(int64(1234), WideString(u"EUR")); }},
      // Saved before a transform of a transform kept the first source: it loads as one.
      {"transform_of_transform", kLatestTextSerializationVersion,
       [] { return LocalizedText::AsCultureInvariant(WideString(u"x")).ToLower(); }},
      // An enum argument of version 41 was stored as its tag alone: it loads as the value 0.
      {"ordered_v41", 41,
       [] {
         GrowableArray<FormatArgValue> args;
         args.Add(FormatArgValue::FromUInt64(7));
         args.Add(FormatArgValue::FromDouble(-2.5));
         args.Add(FormatArgValue::FromFloat(0.25f));
         args.Add(FormatArgValue::FromEnum(0));
         return LocalizedText::FormatOrdered(Pattern(u"{0} of {1} and {2}"), std::move(args));
       }},
  };
  for (const Case& c : cases) {
    for (const bool swap : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (swap ? " swapped" : ""));
      const Bytes bytes = ReadGolden(std::string(c.file) + (swap ? "_swapped" : ""));
      // ReadGolden returns an empty vector for a missing file. Stopping here tells that apart from
      // a real file that no longer loads.
      ASSERT_FALSE(bytes.empty());
      LocalizedText loaded;
      // The reader is told the text version the file was written at, because the bytes are laid
      // out for it. Read as version 42, the enum argument in "ordered_v41" would be expected to
      // have a value byte that is not there.
      ASSERT_TRUE(Load(bytes, loaded, swap, kLatestTextFormatVersion, c.textVersion));
      const LocalizedText expected = c.make();
      EXPECT_EQ(Text(loaded.ToString()), Text(expected.ToString()));
      EXPECT_EQ(Text(LiteralOf(loaded)), Text(LiteralOf(expected)));
    }
  }
}

// A text of a string-table entry saves its table id and key and loads as a reference to the
// same entry, showing it.
TEST_F(TextSerializationTest, StringTableTextsLoadAsReferencesToTheirEntry) {
  const NameValue id = NameValue::FromText(u"S.Saved");
  const CountedRef<LocalizationTable> table = GetStringTableRegistry()->CreateStringTable(id, WideString(u"Saved"));
  table->SetEntry(WideString(u"k"), WideString(u"Shown"));
  const LocalizedText text = LocalizedText::FromStringTable(id, WideString(u"k"), 0);
  LocalizedText loaded;
  ASSERT_TRUE(Load(Save(text), loaded));
  NameValue loadedId;
  WideString loadedKey;
  // Success here shows that the loaded text is still a reference. A copy of the word "Shown" would
  // pass the display check below but has no table id or key.
  ASSERT_TRUE(LocalizedText::GetTableIdAndKey(loaded, &loadedId, &loadedKey));
  EXPECT_TRUE(loadedId == id);
  EXPECT_EQ(Text(loadedKey), u"k");
  EXPECT_EQ(Text(loaded.ToString()), u"Shown");
  // The registry outlives the test, so the table is taken out again to keep its id from being
  // found by later tests.
  GetStringTableRegistry()->Unregister(id);
}

// Redirects one table id for any archive context, and completes every load at once.
class ContextRedirects final : public TextTableLoadHandler {
 public:
  bool IsReady() const override { return true; }
  int32 RequestLoad(const TextTableLoadRequest& request, TextTableLoadedCallback& onLoaded) override {
    onLoaded.ExecuteIfBound(request.tableId, NameValue());
    return 1;
  }
  void LoadNow(const NameValue&) override {}
  // Does nothing, so any redirection the test observes must have come through the variant that
  // receives the context.
  void RedirectTableId(NameValue&) override {}
  void RedirectTableIdInContext(NameValue& tableId, const uint8 (&)[16]) override {
    // Counts each call, whether or not the id is then changed, which lets the test tell that both
    // saving and loading asked.
    ++asked;
    if (tableId == NameValue::FromText(u"S.Old")) tableId = NameValue::FromText(u"S.New");
  }
  bool IsTableKnown(NameValue) const override { return false; }
  bool IsLoaded(const void*) const override { return false; }
  bool AllowsReplacing(void*) const override { return false; }
  int32 asked = 0;
};

// On streams that collect table references a reference passes its archive context to the
// handler, which may redirect it; what is written is read back exactly.
TEST_F(TextSerializationTest, ArchiveContextsLetTheHandlerRedirectAReference) {
  const NameValue oldId = NameValue::FromText(u"S.Old");
  const NameValue newId = NameValue::FromText(u"S.New");
  // Both tables use the key "k" with different strings, so the displayed word alone tells which
  // table a loaded reference ended up in.
  GetStringTableRegistry()->CreateStringTable(oldId, WideString(u"Old"))->SetEntry(WideString(u"k"), WideString(u"old"));
  GetStringTableRegistry()->CreateStringTable(newId, WideString(u"New"))->SetEntry(WideString(u"k"), WideString(u"new"));
  // Save and Load are not used because both streams need the extra flag. With it the archive
  // context is part of the data, so a reader has to carry the same flag as the writer to stay in
  // step.
  auto roundTrip = [](LocalizedText text, LocalizedText& loaded) {
    GrowableArray<uint8> bytes;
    TestWriter writer(bytes);
    writer.SetFlag(kSerialCollectsTableReferences, true);
    LocalizedText::Serialize(writer, text);
    const Bytes saved = ToBytes(bytes);
    TestReader reader(saved);
    reader.SetFlag(kSerialCollectsTableReferences, true);
    LocalizedText::Serialize(reader, loaded);
    return !writer.HasError() && !reader.HasError() && reader.Tell() == int64(saved.size());
  };
  LocalizedText loaded;
  // Without a handler nothing is redirected.
  ASSERT_TRUE(roundTrip(LocalizedText::FromStringTable(oldId, WideString(u"k"), 0), loaded));
  // This first pass has to run before the handler is installed. It shows that the flag alone
  // leaves the table id as it was.
  EXPECT_EQ(Text(loaded.ToString()), u"old");

  ContextRedirects handler;
  SetTextTableLoadHandler(&handler);
  ASSERT_TRUE(roundTrip(LocalizedText::FromStringTable(oldId, WideString(u"k"), 0), loaded));
  EXPECT_EQ(handler.asked, 2);  // saving and loading
  NameValue id;
  WideString key;
  ASSERT_TRUE(LocalizedText::GetTableIdAndKey(loaded, &id, &key));
  EXPECT_TRUE(id == newId);
  EXPECT_EQ(Text(loaded.ToString()), u"new");
  // A reference without a table loads as the empty text, its context read all the same.
  ASSERT_TRUE(roundTrip(LocalizedText::FromTextTable(NameValue(), WideString(), 0), loaded));
  EXPECT_TRUE(loaded.IsEmpty());
  SetTextTableLoadHandler(nullptr);
  GetStringTableRegistry()->Unregister(oldId);
  GetStringTableRegistry()->Unregister(newId);
}

TEST_F(TextSerializationTest, TextIdentityFormsMatchTheirGoldenFiles) {
  const struct {
    const char* name;
    TextKeySerialForm form;
  } forms[] = {{"identity_string", TextKeySerialForm::kString},
               {"identity_hash_recomputed", TextKeySerialForm::kHashRecomputed},
               {"identity_hash_kept", TextKeySerialForm::kHashKept}};
  for (const auto& f : forms) {
    for (const bool swap : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (swap ? " swapped" : ""));
      // The namespace has a bracketed part to show that this low-level form keeps it as it is.
      // Exchanging or dropping brackets happens when a whole text is saved, as the test of
      // document namespaces shows.
      TextIdentity identity{PooledTextKey(u"Menu [Demo]"), PooledTextKey(u"OpenFile")};
      GrowableArray<uint8> bytes;
      MemoryWriterStream writer(bytes);
      writer.SetLoading(false);
      writer.SetByteSwapping(swap);
      SerializeTextIdentity(writer, identity, f.form);
      CheckGolden(std::string(f.name) + (swap ? "_swapped" : ""), ToBytes(bytes));
      // The structured twin writes the same bytes on a binary stream.
      GrowableArray<uint8> structuredBytes;
      MemoryWriterStream structuredWriter(structuredBytes);
      structuredWriter.SetLoading(false);
      structuredWriter.SetByteSwapping(swap);
      StructuredSerialStream structured(structuredWriter);
      SerializeTextIdentityStructured(structured.Root(), identity, f.form);
      EXPECT_EQ(ToBytes(structuredBytes), ToBytes(bytes));

      MemoryReaderStream reader(bytes);
      reader.SetLoading(true);
      reader.SetByteSwapping(swap);
      TextIdentity loaded;
      SerializeTextIdentity(reader, loaded, f.form);
      ASSERT_FALSE(reader.HasError());
      EXPECT_TRUE(loaded == identity);
      // The hash is compared on its own, so the check does not rest on what == of two identities
      // looks at.
      EXPECT_EQ(loaded.key.hash, identity.key.hash);
    }
  }
}

TEST_F(TextSerializationTest, KeysLoadEmptyAndNeverUnderAWrongHash) {
  // The empty key is an empty stream string and loads as the empty key.
  const Bytes empty = Craft([](SerialStream& s) { PutString(s, u""); });
  // Starts filled, so that a load which leaves the key untouched cannot pass for one that read the
  // empty key.
  PooledTextKey key(u"something");
  MemoryReaderStream reader(empty.data(), int64(empty.size()));
  reader.SetLoading(true);
  SerializePooledTextKey(reader, key, TextKeySerialForm::kString);
  EXPECT_TRUE(key.IsEmpty());
  EXPECT_EQ(key.hash, 0u);
  // A stored hash that differs from the computed one is not taken.
  const Bytes wrong = Craft([](SerialStream& s) {
    Put(s, 0x12345678u);
    PutString(s, u"OpenFile");
  });
  for (const TextKeySerialForm form : {TextKeySerialForm::kHashRecomputed, TextKeySerialForm::kHashKept}) {
    MemoryReaderStream r(wrong.data(), int64(wrong.size()));
    r.SetLoading(true);
    PooledTextKey loaded;
    SerializePooledTextKey(r, loaded, form);
    // The name is still accepted when its stored hash is wrong: only the number is passed over,
    // and the key carries the hash its constructor computes for "OpenFile".
    EXPECT_TRUE(loaded == PooledTextKey(u"OpenFile"));
    EXPECT_EQ(loaded.hash, PooledTextKey(u"OpenFile").hash);
  }
}

TEST_F(TextSerializationTest, VersionGatesOfCraftedData) {
  // Tag -1 at text version 31 has no has-string field: the empty text.
  LocalizedText text = LocalizedText::FromString(WideString(u"before"));
  // Version 31 lies just below kTextVersionInvariantString, so four bytes of flags and one of tag
  // are the whole text. A reader that still expected the has-string field would run out of data.
  ASSERT_TRUE(Load(Craft([](SerialStream& s) { Put(s, 0u); PutTag(s, -1); }), text, false,
                   kLatestTextFormatVersion, 31));
  EXPECT_TRUE(text.IsEmpty());
  // Tags 13 and -5 read like -1: here with a string, which makes a text of it.
  for (const int8 tag : {int8(13), int8(-5), int8(-1)}) {
    LocalizedText read;
    ASSERT_TRUE(Load(Craft([tag](SerialStream& s) {
                  // The flag is stored with the text so that the loaded flags can be compared
                  // exactly. These bytes are read at the latest version, where the has-string
                  // field follows the tag.
                  Put(s, LocalizedText::kFlagCultureInvariant);
                  PutTag(s, tag);
                  PutBool(s, true);
                  PutString(s, u"kept");
                }),
                read));
    EXPECT_EQ(Text(read.ToString()), u"kept");
    EXPECT_EQ(read.GetFlags(), LocalizedText::kFlagCultureInvariant);
  }
  // A date of format version 421 has no time zone; a time of that version has one.
  LocalizedText date;
  // 421 is one below kFormatVersionDateTimeZone. The single string at the end is not the zone, and
  // a reader looking for one as well would run past the end.
  ASSERT_TRUE(Load(Craft([](SerialStream& s) {
                Put(s, 0u);
                PutTag(s, kTextSourceDate);
                int64 ticks = kTicks;
                s << ticks;
                PutTag(s, 1);
                PutString(s, u"");
              }),
              date, false, 421));
  EXPECT_EQ(Text(date.ToString()), Text(LocalizedText::FromDate(kTicks).ToString()));
  LocalizedText time;
  // Same format version as the date above, but here the zone "UTC" precedes the last string. The
  // gate belongs to the date alone and must not be shared with the time.
  ASSERT_TRUE(Load(Craft([](SerialStream& s) {
                Put(s, 0u);
                PutTag(s, kTextSourceTime);
                int64 ticks = kTicks;
                s << ticks;
                PutTag(s, 2);
                PutString(s, u"UTC");
                PutString(s, u"");
              }),
              time, false, 421));
  EXPECT_EQ(Text(time.ToString()), Text(LocalizedText::FromTime(kTicks).ToString()));
  // A currency of format version 388 has no code and starts with the value.
  LocalizedText currency;
  // Format version 388 is one below kFormatVersionCurrencyCode and text version 40 one below
  // kTextVersionCurrencyMinorUnits, so neither gate has opened and the value's tag directly
  // follows the source tag.
  ASSERT_TRUE(Load(Craft([](SerialStream& s) {
                Put(s, 0u);
                PutTag(s, kTextSourceCurrency);
                PutTag(s, FormatArgValue::kInt64);
                int64 v = 5;
                s << v;
                PutBool(s, false);
                PutString(s, u"");
              }),
              currency, false, 388, 40));
  EXPECT_EQ(Text(currency.ToString()), Text(LocalizedText::FromCurrency(int64(5), WideString()).ToString()));
  // Legacy layouts: a source string alone (below 226), then with namespace and key.
  LocalizedText old;
  // In the legacy layouts the flags come last, after the strings, while the current layout starts
  // with them. Format version 200 is also below kFormatVersionTextKind, so there is no source tag.
  ASSERT_TRUE(Load(Craft([](SerialStream& s) { PutString(s, u"old words"); Put(s, 0u); }), old, false, 200));
  EXPECT_EQ(Text(old.ToString()), u"old words");
  LocalizedText legacy;
  // Format version 300 lies between 226, where the key came in, and 368, where the source tag did:
  // source string, namespace and key are followed by the flags.
  ASSERT_TRUE(Load(Craft([](SerialStream& s) {
                PutString(s, u"Quit");
                PutString(s, u"Menu");
                PutString(s, u"LegacyQuit");
                Put(s, 0u);
              }),
              legacy, false, 300));
  EXPECT_EQ(Text(legacy.ToString()), u"Quit");
  PooledTextKey ns;
  PooledTextKey key;
  ASSERT_TRUE(GetLocalizationService()->FindPooledIdentityOfDisplayString(&legacy.GetData()->GetDisplayStringObject(), ns, key));
  EXPECT_EQ(std::u16string(key.chars), u"LegacyQuit");
}

TEST_F(TextSerializationTest, ValueGroupsOfOlderVersionsAndUnknownTags) {
  // Runs one structured read at a given text version and checks that it used up the bytes exactly,
  // so a gate that reads a field too many or too few is caught even when the values look right.
  auto loadInto = [](const Bytes& bytes, int32 textVersion, const std::function<void(SerialNode)>& read) {
    MemoryReaderStream reader(bytes.data(), int64(bytes.size()));
    reader.SetLoading(true);
    reader.SetFormatVersion(kLatestTextFormatVersion);
    reader.SetVersion(TextSerializationVersionId(), textVersion);
    StructuredSerialStream structured(reader);
    read(structured.Root());
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(reader.Tell(), int64(bytes.size()));
  };
  // Version 20 settings start with useGrouping.
  NumberFormatSettings settings;
  // Set in advance because version 20 lies just below kTextVersionAlwaysSign: the field is not in
  // the data, and the value has to survive the load.
  settings.alwaysSign = 1;
  loadInto(Craft([](SerialStream& s) {
             PutBool(s, false);
             PutTag(s, -1);
             int32 digits[] = {2, 9, 1, 4};
             for (int32& d : digits) s << d;
           }),
           20, [&](SerialNode node) { NumberFormatSettings::SerializeStructured(node, settings); });
  EXPECT_EQ(settings.alwaysSign, 1);
  EXPECT_EQ(settings.useGrouping, 0);
  // The rounding mode is stored as one signed byte. Reading -1 and widening it to the unsigned
  // 32-bit field extends the sign, which gives 0xFFFFFFFF and not 255.
  EXPECT_EQ(settings.roundingMode, 0xFFFFFFFFu);
  // The last of the four digit counts written above, 2, 9, 1 and 4, so reaching it correctly shows
  // that the ones before it were read at their full width.
  EXPECT_EQ(settings.maximumFractionalDigits, 4);
  // Version 38 parse settings hold one value; the other two flags keep theirs.
  NumberParseSettings parse;
  // All three flags start at 1 and the data holds a single 0. Only the flag that is read can
  // change, so an extra read would show up as one of the others turning 0 or as a stream error.
  parse.useGrouping = 1;
  parse.insideRangeOnly = 1;
  parse.clampToRange = 1;
  const Bytes one = Craft([](SerialStream& s) { Put(s, 0u); });
  MemoryReaderStream parseReader(one.data(), int64(one.size()));
  parseReader.SetLoading(true);
  parseReader.SetVersion(TextSerializationVersionId(), 38);
  NumberParseSettings::Serialize(parseReader, parse);
  EXPECT_EQ(parse.useGrouping, 0);
  EXPECT_EQ(parse.insideRangeOnly, 1);
  EXPECT_EQ(parse.clampToRange, 1);
  // A record of version 4 has no value type: a text.
  FormatArgRecord record;
  record.textValue = LocalizedText::AsCultureInvariant(WideString(u"before"));
  loadInto(Craft([](SerialStream& s) {
             // Version 4 is below kTextVersionArgRecordType, so the nested text starts right after
             // the name, with its flags and its tag.
             PutString(s, u"name");
             Put(s, 0u);
             PutTag(s, -1);  // no has-string field at version 4
           }),
           4, [&](SerialNode node) { FormatArgRecord::SerializeStructured(node, record); });
  EXPECT_EQ(record.valueType, FormatArgRecord::kText);
  EXPECT_TRUE(record.textValue.IsEmpty());
  // Tag 5 keeps its value byte (from version 42); value type 1 keeps only its type byte.
  FormatArgValue enumValue = FormatArgValue::FromEnum(9);
  FormatArgRecord typeOne;
  typeOne.valueType = 1;
  // A value that is set but not written for this type: the record saves its name and type byte
  // only, and the 77 comes back as 0.
  typeOne.intValue = 77;
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetLoading(false);
  {
    StructuredSerialStream structured(writer);
    FormatArgValue::SerializeStructured(structured.Root(), enumValue);
    FormatArgRecord::SerializeStructured(structured.Root(), typeOne);
  }
  EXPECT_EQ(bytes.Count(), 1 + 1 + 4 + 1);  // tag, value; the empty name; type
  FormatArgValue enumLoaded = FormatArgValue::FromInt64(3);
  FormatArgRecord typeOneLoaded;
  // The two values follow each other without names in a binary stream, so they have to be read in
  // the order in which they were written.
  loadInto(ToBytes(bytes), kLatestTextSerializationVersion, [&](SerialNode node) {
    FormatArgValue::SerializeStructured(node, enumLoaded);
    FormatArgRecord::SerializeStructured(node, typeOneLoaded);
  });
  EXPECT_EQ(enumLoaded.tag, FormatArgValue::kEnum);
  EXPECT_EQ(enumLoaded.GetEnumByte(), 9);
  EXPECT_EQ(typeOneLoaded.valueType, 1);
  EXPECT_EQ(typeOneLoaded.intValue, 0);
  // Data of version 41 holds the tag alone: the value keeps what it held.
  FormatArgValue olderEnum = FormatArgValue::FromInt64(3);
  loadInto(Craft([](SerialStream& s) { PutTag(s, FormatArgValue::kEnum); }), 41,
           [&](SerialNode node) { FormatArgValue::SerializeStructured(node, olderEnum); });
  EXPECT_EQ(olderEnum.tag, FormatArgValue::kEnum);
  // What an enum without a stored value holds depends on what the argument held before the load: 3
  // here, while the arguments of the golden file "ordered_v41" come out as 0.
  EXPECT_EQ(olderEnum.value.int64Value, 3);
}

TEST_F(TextSerializationTest, EnumArgumentsKeepTheirValueThroughSaveAndLoad) {
  FormatArgumentMap named;
  named.Add(WideString(u"who"), FormatArgValue::FromEnum(1));
  // The enum value picks the word by position, counted from 0, so 1 gives "female". A value lost
  // on the way would load as 0 and show "male", which makes the loss visible in the display
  // string.
  const LocalizedText text = LocalizedText::FormatNamed(Pattern(u"{who}|choice(male,female,other)"), std::move(named));
  ASSERT_EQ(Text(text.ToString()), u"female");
  for (const bool swap : {false, true}) {
    LocalizedText loaded;
    ASSERT_TRUE(Load(Save(text, swap), loaded, swap));
    EXPECT_EQ(Text(loaded.ToString()), u"female");
    EXPECT_EQ(Text(LiteralOf(loaded)), Text(LiteralOf(text)));
  }
}

TEST_F(TextSerializationTest, APersistentSaveWritesAClearedCopyOfTheFlags) {
  const LocalizedText text = LocalizedText::FromString(WideString(u"words"));
  // Shares the data of the first text and differs in its flags only, which allows flags to be set
  // that a persistent save removes.
  LocalizedText flagged = LocalizedText::FromTextData(text.GetData(), LocalizedText::kFlagFromPlainString |
                                                                          LocalizedText::kFlagReserved);
  const Bytes persistent = Save(flagged, false, true);
  EXPECT_EQ(flagged.GetFlags(), LocalizedText::kFlagFromPlainString | LocalizedText::kFlagReserved);
  LocalizedText loaded;
  ASSERT_TRUE(Load(persistent, loaded));
  EXPECT_EQ(loaded.GetFlags(), 0u);
  const Bytes transient = Save(flagged, false, false);
  // Load is not used because its reader is persistent. Here the reader has to be transient like
  // the writer, and both flags are expected to come through.
  TestReader reader(transient);
  reader.SetPersistent(false);
  LocalizedText kept;
  LocalizedText::Serialize(reader, kept);
  EXPECT_EQ(kept.GetFlags(), LocalizedText::kFlagFromPlainString | LocalizedText::kFlagReserved);
}

TEST_F(TextSerializationTest, HostileCountsAndDepthFailTheStreamAndLeaveTheText) {
  LocalizedText text = LocalizedText::AsCultureInvariant(WideString(u"unchanged"));
  // An ordered format claiming 2^31-1 arguments.
  const Bytes huge = Craft([](SerialStream& s) {
    // The outer flags and tag are followed by an empty pattern text, three fields long, and then
    // by the count. One more byte follows, so the stream cannot hold anything near the number of
    // arguments it claims.
    Put(s, 0u);
    PutTag(s, kTextSourceOrderedFormat);
    Put(s, 0u);
    PutTag(s, -1);
    PutBool(s, false);
    int32 count = 0x7FFFFFFF;
    s << count;
    PutTag(s, 0);
  });
  EXPECT_FALSE(Load(huge, text));
  EXPECT_EQ(Text(text.ToString()), u"unchanged");
  // 100 nested transforms: past 64 levels the load fails, without deep recursion.
  const Bytes deep = Craft([](SerialStream& s) {
    // Each level writes its flags and tag before its nested source and its own transform byte
    // after it. That is why 100 headers come first, then the innermost empty text, then 100
    // transform bytes.
    for (int i = 0; i < 100; ++i) {
      Put(s, 0u);
      PutTag(s, kTextSourceTransform);
    }
    Put(s, 0u);
    PutTag(s, -1);
    PutBool(s, false);
    for (int i = 0; i < 100; ++i) {
      uint8 transform = 0;
      s << transform;
    }
  });
  EXPECT_FALSE(Load(deep, text));
  EXPECT_EQ(Text(text.ToString()), u"unchanged");
  // No text made in code is saved so deep: 100 transforms of transforms keep the first source,
  // and the text saves and loads.
  LocalizedText nested = LocalizedText::AsCultureInvariant(WideString(u"x"));
  for (int i = 0; i < 100; ++i) nested = nested.ToLower();
  LocalizedText nestedLoaded;
  EXPECT_TRUE(Load(Save(nested), nestedLoaded));
  EXPECT_EQ(Text(nestedLoaded.ToString()), u"x");
  // Truncated data of every kind fails cleanly.
  for (const KindCase& c : KindCases()) {
    const Bytes full = Save(c.make());
    // Runs through each proper prefix, from no bytes at all to one byte short of the whole. A
    // prefix that loaded without a stream error and used up its bytes would make Load return true
    // and fail the test.
    for (size_t cut = 0; cut < full.size(); ++cut) {
      LocalizedText partial = LocalizedText::AsCultureInvariant(WideString(u"unchanged"));
      EXPECT_FALSE(Load(Bytes(full.begin(), full.begin() + std::ptrdiff_t(cut)), partial)) << c.name << " " << cut;
      // The target keeps its old value whenever the load fails, so a text must not be assigned
      // piece by piece while its fields are still arriving.
      EXPECT_EQ(Text(partial.ToString()), u"unchanged");
    }
  }
}

// However deep texts are built in code, each saves and loads and writes a literal that reads
// back, showing what it shows (a text written at the depth the forms allow is written as its
// display string), and it rebuilds and is released without deep recursion. Case transforms and
// joins stay shallow; the other chains nest as deep as they are long.
TEST_F(TextSerializationTest, TextsBuiltToAnyDepthSaveReadBackRebuildAndRelease) {
  // The join lambda captures this by reference, so it has to live as long as the chains below.
  const LocalizedText separator = LocalizedText::AsCultureInvariant(WideString(u"+"));
  struct Chain {
    const char* name;
    int32 levels;
    std::function<LocalizedText(const LocalizedText&, int32)> wrap;
    int32 depth = 0;  // how deep the chain nests at most; 0: one level more than it has steps
  };
  const Chain chains[] = {
      {"case transforms", 100000,
       [](const LocalizedText& t, int32 i) { return i % 2 == 0 ? t.ToLower() : t.ToUpper(); }, 2},
      // A join of a join of the same separator takes in its last steps: a few joins deep.
      {"joins", 2000,
       [&separator](const LocalizedText& t, int32) {
         GrowableArray<LocalizedText> items;
         items.Add(t);
         items.Add(LocalizedText::FromNumber(int32(1)));
         return LocalizedText::JoinTexts(separator, items);
       },
       11},
      {"ordered arguments", 2000,
       [](const LocalizedText& t, int32) {
         GrowableArray<FormatArgValue> args;
         // The previous text becomes the only argument of the next one, so each step adds one
         // level and one pair of angle brackets around the 7.
         args.Add(FormatArgValue::FromText(t));
         return LocalizedText::FormatOrdered(Pattern(u"<{0}>"), std::move(args));
       }},
      {"argument records", 2000,
       [](const LocalizedText& t, int32) {
         GrowableArray<FormatArgRecord> records;
         FormatArgRecord record;
         record.name = WideString(u"t");
         record.textValue = t;
         records.Add(std::move(record));
         return LocalizedText::FormatArgRecords(Pattern(u"[{t}]"), std::move(records));
       }},
      {"pattern texts", 2000,
       [](const LocalizedText& t, int32) {
         // The previous text serves as the pattern itself, so the nesting runs through the pattern
         // and not through an argument. Without placeholders the display string remains that of
         // the starting number.
         return LocalizedText::FormatOrdered(CompiledFormatPattern::MakeFromText(t), GrowableArray<FormatArgValue>());
       }},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.name);
    LocalizedText text = LocalizedText::FromNumber(int32(7));
    int32 deepest = 0;
    for (int32 i = 0; i < chain.levels; ++i) {
      text = chain.wrap(text, i);
      // The greatest depth on the way is kept because a chain that folds its steps together need
      // not be at its deepest when it ends.
      deepest = std::max(deepest, text.GetNestingDepth());
    }
    // The starting number is one level, so 2000 steps would give 2001, but the reported depth
    // stops at 255. Chains that fold state their own bound, such as 2 for a number under a single
    // transform.
    EXPECT_EQ(deepest, chain.depth != 0 ? chain.depth : std::min(chain.levels + 1, 255));
    const std::u16string shown = Text(text.ToString());
    // After a new revision the next ToString has to rebuild the string from its sources instead of
    // returning the one already built, which walks the whole chain.
    GetLocalizationService()->AdvanceTextRevision();
    EXPECT_EQ(Text(text.ToString()), shown);
    LocalizedText loaded;
    ASSERT_TRUE(Load(Save(text), loaded));
    EXPECT_EQ(Text(loaded.ToString()), shown);
    const WideString form = LiteralOf(text);
    LocalizedText read;
    const char16* end = LocalizedText::ImportFromString(form.Chars(), read, nullptr, nullptr, true);
    ASSERT_NE(end, nullptr);
    // The import returns the position where it stopped. Finding the terminator there shows that
    // the whole literal was understood, not merely its beginning.
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(Text(read.ToString()), shown);
    EXPECT_EQ(Text(LiteralOf(read)), Text(form));
  }
}

TEST_F(TextSerializationTest, AGeneratorWithoutFactoryLoadsWithoutGeneratorAndItsDataIsConsumed) {
  const Bytes saved = Save(LocalizedText::FromGenerator(MakeCounted<CountingGenerator>(5)));
  // Taken away only after saving, so the data names a type that loading can no longer create.
  // TearDown installs factories again.
  SetTextGeneratorFactories(nullptr);
  ScopedCheckThrows checks;
  Bytes two = saved;
  const Bytes second = Save(LocalizedText::AsCultureInvariant(WideString(u"next")));
  // The second text directly follows the first in one stream. It loads as "next" only if the
  // generator's fields were passed over to the exact byte, although nothing was there to read
  // them.
  two.insert(two.end(), second.begin(), second.end());
  TestReader reader(two);
  LocalizedText first;
  LocalizedText next;
  LocalizedText::Serialize(reader, first);
  LocalizedText::Serialize(reader, next);
  ASSERT_FALSE(reader.HasError());
  EXPECT_EQ(first.GetData()->GetSourceRecord().GetKind(), kTextSourceGenerator);
  EXPECT_TRUE(first.IsEmpty());
  EXPECT_EQ(Text(next.ToString()), u"next");
  // The missing factory is reported once, as a failed check and not as a stream error, so the rest
  // of the stream remains readable.
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
}

CountedRef<TextGenerator> MakeCountingGenerator(const SerialRecord&) { return MakeCounted<CountingGenerator>(); }

TEST_F(TextSerializationTest, GeneratorTextsLoadThroughTheFactoriesOfTheTextTableRegistry) {
  // Replaces the fixture's own factories, which would otherwise answer for this type and leave the
  // registry untested.
  SetTextGeneratorFactories(GetRegisteredTextGeneratorFactories());
  const NameValue type = NameValue::FromText(u"CountingGenerator");
  RegisterTextGeneratorFactory(type, &MakeCountingGenerator);
  const Bytes saved = Save(LocalizedText::FromGenerator(MakeCounted<CountingGenerator>(7)));
  LocalizedText loaded;
  ASSERT_TRUE(Load(saved, loaded));
  EXPECT_EQ(Text(loaded.ToString()), u"#7");
  // The cast is to a reference, so a record of another kind throws and fails the test instead of
  // giving a null pointer.
  const auto& record = dynamic_cast<const GeneratorTextSource&>(loaded.GetData()->GetSourceRecord());
  ASSERT_FALSE(record.GetGenerator().IsEmpty());
  EXPECT_EQ(record.GetGenerator()->GetTypeId(), type);
  EXPECT_EQ(Save(loaded), saved);

  // Once the factory is gone the same bytes load as a text without generator, reported.
  UnregisterTextTableCallable(type);
  ScopedCheckThrows checks;
  LocalizedText orphan;
  ASSERT_TRUE(Load(saved, orphan));
  EXPECT_TRUE(dynamic_cast<const GeneratorTextSource&>(orphan.GetData()->GetSourceRecord()).GetGenerator().IsEmpty());
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
}

TEST_F(TextSerializationTest, UnderTheHostModeAPersistentSaveBindsAnUnregisteredKeyedTextToItsNewKey) {
  SetTextIdentityTrackingMode(1);
  LocalizationService* service = GetLocalizationService();
  // Makes a keyed text around a display string that the service does not know, so identityOf
  // reports "(none)" until something registers it.
  auto loose = [] {
    return LocalizedText::MakeKeyedFromDisplayString(WideString(u"Loose"),
                                                     MakeCounted<DisplayString>(WideString(u"Loose")));
  };
  auto identityOf = [service](const LocalizedText& text) {
    PooledTextKey ns;
    PooledTextKey key;
    if (!service->FindPooledIdentityOfDisplayString(&text.GetData()->GetDisplayStringObject(), ns, key)) {
      return std::u16string(u"(none)");
    }
    // The bar keeps the two parts apart and counts towards the length: an empty namespace, the bar
    // and a key of 32 units make the 33 expected below.
    return std::u16string(ns.chars) + u"|" + std::u16string(key.chars);
  };

  const LocalizedText text = loose();
  const Bytes first = Save(text);
  const std::u16string identity = identityOf(text);
  ASSERT_EQ(identity.size(), 33u);  // the empty namespace and a new 32-unit key
  // Later saves find the identity the first one gave, and loading binds to the same string.
  EXPECT_EQ(Save(text), first);
  LocalizedText loaded;
  ASSERT_TRUE(Load(first, loaded));
  // Addresses are compared, not characters: the loaded text has to use the very object that the
  // save registered.
  EXPECT_EQ(&loaded.GetData()->GetDisplayStringObject(), &text.GetData()->GetDisplayStringObject());

  // A text that owns its string gets its new identity registered with its source.
  LocalizedText owned;
  ASSERT_TRUE(Load(Save(LocalizedText::FromString(WideString(u"Owned"))), owned));
  EXPECT_EQ(Text(owned.ToString()), u"Owned");
  EXPECT_EQ(identityOf(owned).size(), 33u);

  // Streams that are not persistent, or that give no new keys (purpose bit 12), register nothing.
  const LocalizedText transient = loose();
  Save(transient, false, false);
  EXPECT_EQ(identityOf(transient), u"(none)");
  const LocalizedText unkeyed = loose();
  GrowableArray<uint8> bytes;
  TestWriter writer(bytes);
  writer.SetPurposeFlags(1u << 12);
  // Serialize gets a copy, but the copy shares its display string with the original. A
  // registration made during this save would therefore be visible through the original.
  LocalizedText copy = unkeyed;
  LocalizedText::Serialize(writer, copy);
  EXPECT_EQ(identityOf(unkeyed), u"(none)");
}

TEST_F(TextSerializationTest, NamespacesOfDocumentsUnderTheHostMode) {
  SetTextIdentityTrackingMode(1);
  const LocalizedText bracketed =
      LocalizedText::MakeKeyed(WideString(u"Fire"), PooledTextKey(u"Level [DocA]"), PooledTextKey(u"K1"), 0);
  const LocalizedText plain =
      LocalizedText::MakeKeyed(WideString(u"Ice"), PooledTextKey(u"Level"), PooledTextKey(u"K2"), 0);
  // Saves under the given stream namespace and target, loads again and returns the identity the
  // loaded text is registered under. The reader's namespace stays empty, so a change of identity
  // stems from the writing side.
  auto saveInto = [](LocalizedText text, const char16* textNamespace, const void* target) {
    GrowableArray<uint8> bytes;
    TestWriter writer(bytes);
    writer.textNamespace = WideString(textNamespace);
    writer.SetTargetContext(target);
    LocalizedText::Serialize(writer, text);
    const Bytes saved = ToBytes(bytes);
    LocalizedText loaded;
    TestReader reader(saved);
    LocalizedText::Serialize(reader, loaded);
    PooledTextKey ns;
    PooledTextKey key;
    GetLocalizationService()->FindPooledIdentityOfDisplayString(&loaded.GetData()->GetDisplayStringObject(), ns, key);
    return std::make_pair(std::u16string(ns.chars), std::u16string(key.chars));
  };
  const auto moved = saveInto(bracketed, u"DocB", nullptr);
  // The bracketed part is exchanged for the stream's namespace and a new key is given with it. The
  // text under plain "Level" has no such part and keeps both its namespace and its key.
  EXPECT_EQ(moved.first, u"Level [DocB]");
  EXPECT_NE(moved.second, u"K1");
  EXPECT_EQ(moved.second.size(), 32u);
  EXPECT_EQ(saveInto(plain, u"DocB", nullptr), std::make_pair(std::u16string(u"Level"), std::u16string(u"K2")));
  // Only the address is used, as a target context that is not null. With it and an empty stream
  // namespace the bracketed part is dropped, while the key stays K1.
  const int target = 0;
  EXPECT_EQ(saveInto(bracketed, u"", &target), std::make_pair(std::u16string(u"Level"), std::u16string(u"K1")));
}

TEST_F(TextSerializationTest, ArgumentMapsLoadWithTheBucketsOfTheirCount) {
  for (const int32 count : {3, 4}) {
    FormatArgumentMap map;
    // The entries are named a0, a1 and so on, each holding its own index, so "a2" is present for
    // both counts.
    for (int32 i = 0; i < count; ++i) map.Add(WideString(u"a").AppendInt(i), FormatArgValue::FromInt64(i));
    GrowableArray<uint8> bytes;
    MemoryWriterStream writer(bytes);
    writer.SetLoading(false);
    {
      StructuredSerialStream structured(writer);
      SerializeFormatArgumentMap(structured.Root(), map);
    }
    const Bytes saved = ToBytes(bytes);
    MemoryReaderStream reader(saved.data(), int64(saved.size()));
    reader.SetLoading(true);
    StructuredSerialStream structured(reader);
    FormatArgumentMap loaded;
    SerializeFormatArgumentMap(structured.Root(), loaded);
    ASSERT_EQ(loaded.Count(), count);
    // The bucket number follows from the count in the data: three entries share one bucket, while
    // a fourth brings it to sixteen. Both sides of that step are tried.
    EXPECT_EQ(loaded.BucketCount(), count == 3 ? 1 : 16);
    EXPECT_EQ(loaded.Find(WideString(u"a2"))->value.int64Value, 2);
  }
}

}  // namespace
}  // namespace keel
