/*
 * Loads CSV text and files into string tables, exports tables back to CSV and compares the two
 * sides. Most tests follow one path: fill or load a table, export it with BuildCsvText or
 * ExportToCsvFile, load the result into a second, fresh table, then compare entries, metadata or
 * the whole export. The fixture gives each test its own table and a device that counts the
 * warnings of its loads. The last test runs loads against a reading thread to show that a load
 * swaps the contents in one step.
 */
#include "keel/text/localization/string_table_csv.h"

#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "gtest/gtest.h"
#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/text/localization/string_table_registry.h"

namespace keel {
namespace {

class StringTableCsvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = MakeSharedLocalizationTable();
    table_->SetNamespace(WideString(u"CsvTest"));
  }
  std::u16string Source(const char16* key) {
    WideString out;
    return table_->FindSourceString(WideString(key), &out) ? std::u16string(out.Chars()) : u"<none>";
  }

  // Declared before route_, which refers to it: members are destroyed in reverse order, so the
  // route ends while the device still exists.
  RecordingLogDevice warnings_;
  ScopedErrorWarningDevice route_{warnings_};
  CountedRef<LocalizationTable> table_;
};

TEST_F(StringTableCsvTest, HeaderColumnsRowsAndFaults) {
  // The cell "a\""b" is undone in two steps: the doubled quote of the CSV becomes one, giving
  // a\"b, and the escape then gives a"b. In the k2 row the backslash and n are two characters of
  // the CSV text, and the loader makes a line break of them.
  const WideString text(
      u"key,Comment,originaltext,Key,Comment\n"
      u"k1,old note,\"a\\\"\"b\",x,note\n"
      u"k2,,\"line1\\nline2\"\n"
      u",,orphan\n"       // empty key: skipped, warned
      u"short\n"          // too short: skipped silently
      u"k1,,again\n");    // repeated key: replaces, warned
  ASSERT_TRUE(LoadStringTableFromCsvText(*table_, text, WideString(u"t.csv")));
  // Five data rows leave two entries: the orphan and short rows are dropped, and the second k1 row
  // takes the place of the first.
  EXPECT_EQ(table_->GetEntryCount(), 2);
  EXPECT_EQ(Source(u"k1"), u"again");
  EXPECT_EQ(Source(u"k2"), u"line1\nline2");
  // The later Comment column wins; the repeated k1 row dropped the old row's metadata.
  EXPECT_TRUE(table_->FindString(WideString(u"k1"), NameValue::FromText(u"Comment")).IsEmpty());
  EXPECT_TRUE(table_->FindString(WideString(u"k1"), NameValue::FromText(u"Key")).IsEmpty());
  // The exact count also shows that the repeated Comment header and the short row raise no
  // warning.
  EXPECT_EQ(warnings_.Count(kLogLevelWarning), 2);

  // The export reads back equal.
  const WideString exported = table_->BuildCsvText();
  CountedRef<LocalizationTable> back = MakeSharedLocalizationTable();
  back->SetNamespace(WideString(u"CsvTest2"));
  ASSERT_TRUE(LoadStringTableFromCsvText(*back, exported, WideString(u"export")));
  // Comparing whole texts, not just entries, also holds the order of the rows and columns to that
  // of the first export.
  EXPECT_EQ(std::u16string(back->BuildCsvText().Chars()), std::u16string(exported.Chars()));
}

TEST_F(StringTableCsvTest, MetadataAndExportRoundTrip) {
  // Written as the export writes it: metadata cells escaped like the keys and sources.
  const WideString text(u"Key,OriginalText,\"Comment\"\n\"k1\",\"a\\\"\"b\",\"x\\\"\"y\"\n\"k2\",\"s\",\"\"\n");
  ASSERT_TRUE(LoadStringTableFromCsvText(*table_, text, WideString(u"t.csv")));
  EXPECT_EQ(Source(u"k1"), u"a\"b");
  EXPECT_EQ(std::u16string(table_->FindString(WideString(u"k1"), NameValue::FromText(u"Comment")).Chars()), u"x\"y");
  // The empty Comment cell of k2 is loaded as no metadata at all, yet the export below must still
  // write "" there to fill the column.
  EXPECT_FALSE(table_->HasMetadata(WideString(u"k2")));
  EXPECT_EQ(std::u16string(table_->BuildCsvText().Chars()), std::u16string(text.Chars()));
}

// Metadata names are quoted in the header like every cell, so that any name reads back.
TEST_F(StringTableCsvTest, MetadataNamesOfEveryKindReadBack) {
  // The comma, quotes and line break would split or end a header cell that was not quoted. The
  // last name equals that of the key column: the first Key cell of the header is taken for the
  // keys, and the later one stays a metadata column.
  const char16* const names[] = {u"Plain", u"Note, long", u"Say \"hi\"", u"Two\nlines", u"Key"};
  for (const char16* name : names) {
    // Each name starts from a cleared table, so that the export has a single metadata column, the
    // one under test.
    table_->Clear(1);
    table_->SetEntry(WideString(u"k"), WideString(u"v"));
    table_->SetMetadata(WideString(u"k"), NameValue::FromText(name), WideString(u"m"));
    CountedRef<LocalizationTable> back = MakeSharedLocalizationTable();
    ASSERT_TRUE(LoadStringTableFromCsvText(*back, table_->BuildCsvText(), WideString(u"export")))
        << Show(name);
    EXPECT_EQ(std::u16string(back->FindString(WideString(u"k"), NameValue::FromText(name)).Chars()), u"m")
        << Show(name);
    EXPECT_EQ(std::u16string(back->BuildCsvText().Chars()), std::u16string(table_->BuildCsvText().Chars()));
  }
}

TEST_F(StringTableCsvTest, KeyStartingWithAZeroUnitIsAnEmptyKey) {
  const char16 text[] = u"Key,OriginalText\n\0x,hostile\nk,fine\n";
  // The array's size in units less one leaves out the closing zero but keeps the one inside the
  // text; a length found by looking for a zero would end before the x. The cell that starts with
  // the zero counts as an empty key, so its row is skipped with the one warning expected below.
  ASSERT_TRUE(LoadStringTableFromCsvText(*table_, WideString(text, static_cast<int32>(sizeof(text) / 2 - 1)),
                                         WideString(u"nul.csv")));
  EXPECT_EQ(table_->GetEntryCount(), 1);
  EXPECT_EQ(Source(u"k"), u"fine");
  EXPECT_EQ(warnings_.Count(kLogLevelWarning), 1);
}

TEST_F(StringTableCsvTest, RefusedTextsLeaveTheTable) {
  table_->SetEntry(WideString(u"kept"), WideString(u"yes"));
  // In order: a header without data rows, no key column, no source column, and no text at all. The
  // entry is checked after each, since a load that cleared the table before finding the fault
  // would lose it.
  for (const char16* text : {u"Key,OriginalText\n", u"Name,OriginalText\nk,v\n", u"Key,Text\nk,v\n", u""}) {
    EXPECT_FALSE(LoadStringTableFromCsvText(*table_, WideString(text), WideString(u"bad.csv")));
    EXPECT_EQ(Source(u"kept"), u"yes");
  }
}

TEST_F(StringTableCsvTest, CreateFromFileRegistersEvenWhenMissing) {
  ScratchDirectory scratch;
  // The file starts with the UTF-8 byte-order mark, which must be dropped or the first header cell
  // would not equal Key. Its lines end in CR LF, and the CR must not end up in the value. The
  // bytes C3 A9 are the UTF-8 form of U+00E9.
  scratch.Write("t.csv", "\xEF\xBB\xBFKey,OriginalText\r\nk,\xC3\xA9\r\n");
  // The registry lasts as long as the process and checks against a second table under a taken id,
  // so the ids here must not be used by other tests.
  const NameValue id = NameValue::FromText(u"CsvTestTable");
  const CountedRef<LocalizationTable> table =
      CreateStringTableFromCsv(id, WideString(u"CsvNS"), WideString(u"t.csv"), WideString(scratch.Wide().c_str()));
  EXPECT_EQ(GetStringTableRegistry()->FindTable(id).Get(), table.Get());
  WideString out;
  ASSERT_TRUE(table->FindSourceString(WideString(u"k"), &out));
  EXPECT_EQ(std::u16string(out.Chars()), u"\u00E9");
  const NameValue missing = NameValue::FromText(u"CsvTestMissing");
  CreateStringTableFromCsv(missing, WideString(u"CsvNS2"), WideString(u"none.csv"), WideString(scratch.Wide().c_str()));
  // A missing file still leaves a table under the id, so a later look-up of the id finds an empty
  // table and not a null reference.
  ASSERT_FALSE(GetStringTableRegistry()->FindTable(missing).IsEmpty());
  EXPECT_EQ(GetStringTableRegistry()->FindTable(missing)->GetEntryCount(), 0);
}

// What a table holds, in a form tests compare: the sources and the metadata by key.
struct TableContents {
  std::map<std::u16string, std::u16string> sources;
  // The first of the pair is the entry's key, the second the column's name.
  std::map<std::pair<std::u16string, std::u16string>, std::u16string> metadata;
};

// Collects the sources by visiting the entries, then asks for each of the given columns by key;
// metadata under other names is not seen. Keys pass through c_str(), so they must hold no zero
// unit.
TableContents ContentsOf(const LocalizationTable& table, const std::vector<NameValue>& names) {
  TableContents out;
  auto visit = [&](const WideString& key, const WideString& source) {
    out.sources[Text(key)] = Text(source);
    return true;
  };
  table.ForEachEntry(visit);
  for (const auto& [key, source] : out.sources) {
    for (const NameValue& name : names) {
      const WideString value = table.FindString(WideString(key.c_str()), name);
      // An empty value is left out, so that it compares equal to an absent one: an empty CSV cell
      // loads as no metadata.
      if (value.Len() > 0) out.metadata[{key, Text(name.ToString())}] = Text(value);
    }
  }
  return out;
}

// The escapes undone by the loader are made by the export in every column: a metadata value
// with each escape character loads back as it was, from the text and from the file.
TEST_F(StringTableCsvTest, MetadataValuesWithEveryEscapeCharacterLoadBack) {
  const NameValue path = NameValue::FromText(u"Path");
  // The path holds \n and \t as a backslash and a letter: written without escaping the backslash,
  // it would load back with a line break and a tab. The lone backslash stands right before the
  // closing quote of its cell, where it could be taken for the start of an escape.
  const char16* const values[] = {u"C:\\new\\table", u"say \"hi\"", u"two\nlines", u"cr\rhere",
                                  u"tab\there", u"it's", u"\\\\n", u"\\", u"\"\"", u"a,b"};
  ScratchDirectory scratch;
  const WideString file(scratch.Wide("t.csv").c_str());
  for (const char16* value : values) {
    table_->Clear(1);
    table_->SetEntry(WideString(u"k"), WideString(u"v"));
    table_->SetMetadata(WideString(u"k"), path, WideString(value));
    CountedRef<LocalizationTable> back = MakeSharedLocalizationTable();
    ASSERT_TRUE(LoadStringTableFromCsvText(*back, table_->BuildCsvText(), WideString(u"export"))) << Show(value);
    EXPECT_EQ(Text(back->FindString(WideString(u"k"), path)), std::u16string(value)) << Show(value);
    // The same value goes through a file as well, which adds the encoding and the reading of line
    // ends. Every round writes to the same path, so the export has to replace the earlier file.
    ASSERT_TRUE(table_->ExportToCsvFile(file));
    CountedRef<LocalizationTable> fromFile = MakeSharedLocalizationTable();
    ASSERT_TRUE(LoadStringTableFromCsvFile(*fromFile, file)) << Show(value);
    EXPECT_EQ(Text(fromFile->FindString(WideString(u"k"), path)), std::u16string(value)) << Show(value);
  }
}

// A zero unit inside a source or a metadata value is written too, and what follows it reads
// back as it was (the escapes end at the first zero unit, on both sides).
TEST_F(StringTableCsvTest, AZeroUnitInsideACellLoadsBack) {
  // Seven units, the inner zero among them: the array has 8 with the closing zero, 16 bytes, and
  // 16 / 2 - 1 = 7. The line break and the quote after the zero are there to pass through
  // unescaped.
  const char16 source[] = u"a\n\0b\n\"c";
  // The backslash and n after the zero must load back as two characters; undoing escapes beyond
  // the zero would make a line break of them.
  const char16 value[] = u"x\0y\\n";
  table_->SetEntry(WideString(u"k"), WideString(source, int32(sizeof(source) / 2 - 1)));
  table_->SetMetadata(WideString(u"k"), NameValue::FromText(u"Note"), WideString(value, int32(sizeof(value) / 2 - 1)));
  CountedRef<LocalizationTable> back = MakeSharedLocalizationTable();
  ASSERT_TRUE(LoadStringTableFromCsvText(*back, table_->BuildCsvText(), WideString(u"export")));
  WideString loaded;
  ASSERT_TRUE(back->FindSourceString(WideString(u"k"), &loaded));
  EXPECT_EQ(Text(loaded), std::u16string(source, sizeof(source) / 2 - 1));
  EXPECT_EQ(Text(back->FindString(WideString(u"k"), NameValue::FromText(u"Note"))), std::u16string(value, sizeof(value) / 2 - 1));
  EXPECT_EQ(Text(back->BuildCsvText()), Text(table_->BuildCsvText()));
}

// Random tables, their keys, sources and metadata drawn from the escape characters, the CSV
// separators, quotes and characters outside ASCII: each exports to a file that loads back equal.
TEST_F(StringTableCsvTest, RandomTablesExportToFilesThatLoadBackEqual) {
  // The last character takes two units, a high surrogate and then a low one, which is why the
  // drawing below works by units.
  const std::u16string alphabet = u"ab Z\\\"\n\r\t',;\u00E9\u4E2D\U0001F600";
  const std::vector<NameValue> names = {NameValue::FromText(u"Comment"), NameValue::FromText(u"Note, long"),
                                        NameValue::FromText(u"Say \"hi\""), NameValue::FromText(u"Key")};
  // A fixed seed gives the same tables in every run, and taking remainders of the raw numbers
  // avoids the standard distributions, whose results differ between libraries.
  std::mt19937 random(58);
  auto draw = [&](int most) {
    std::u16string out;
    // At least one unit, so that no key is empty and skipped by the loader. A pair drawn last can
    // pass the length by one: draw(6) gives 1 to 7 units.
    const int length = 1 + static_cast<int>(random() % most);
    while (static_cast<int>(out.size()) < length) {
      const size_t at = random() % alphabet.size();
      // The pair of the emoji is drawn whole.
      if (alphabet[at] >= 0xDC00 && alphabet[at] <= 0xDFFF) continue;
      out += alphabet[at];
      if (alphabet[at] >= 0xD800 && alphabet[at] <= 0xDBFF) out += alphabet[at + 1];
    }
    return out;
  };
  ScratchDirectory scratch;
  const WideString file(scratch.Wide("random.csv").c_str());
  for (int round = 0; round < 200; ++round) {
    CountedRef<LocalizationTable> table = MakeSharedLocalizationTable();
    table->SetNamespace(WideString(u"CsvRandom"));
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      // A key may be drawn twice, so the table can hold fewer than count entries. That is why the
      // expected contents are read from the table and not from what was drawn.
      const WideString key(draw(6).c_str());
      table->SetEntry(key, WideString(draw(12).c_str()));
      for (const NameValue& name : names) {
        // About half of the cells stay unset, so the export has to fill gaps in its columns and
        // the load must not make metadata of them.
        if (random() % 2 == 0) table->SetMetadata(key, name, WideString(draw(10).c_str()));
      }
    }
    ASSERT_TRUE(table->ExportToCsvFile(file));
    CountedRef<LocalizationTable> back = MakeSharedLocalizationTable();
    back->SetNamespace(WideString(u"CsvRandomBack"));
    if (count == 0) {
      // A table without entries exports the header alone, which holds no rows to load.
      EXPECT_FALSE(LoadStringTableFromCsvFile(*back, file));
      continue;
    }
    ASSERT_TRUE(LoadStringTableFromCsvFile(*back, file)) << round;
    const TableContents expected = ContentsOf(*table, names);
    const TableContents loaded = ContentsOf(*back, names);
    ASSERT_EQ(loaded.sources, expected.sources) << round;
    ASSERT_EQ(loaded.metadata, expected.metadata) << round << "\n" << Show(table->BuildCsvText().Chars());
  }
}

// A look-up while a table loads again from CSV meets the old rows or the new ones, never a
// table emptied or filled halfway.
TEST_F(StringTableCsvTest, ALookUpDuringALoadMeetsAWholeTable) {
  // The keys run from k0 to k1999, the same in both texts; only the sources differ.
  constexpr int kRows = 2000;
  std::u16string oldRows = u"Key,OriginalText,Comment\n";
  std::u16string newRows = oldRows;
  for (int i = 0; i < kRows; ++i) {
    const std::string key = "k" + std::to_string(i) + ",";
    oldRows += std::u16string(key.begin(), key.end()) + u"old,note\n";
    newRows += std::u16string(key.begin(), key.end()) + u"new,note\n";
  }
  const WideString first(oldRows.c_str());
  const WideString second(newRows.c_str());
  ASSERT_TRUE(LoadStringTableFromCsvText(*table_, first, WideString(u"first.csv")));
  std::atomic<bool> stop{false};
  std::atomic<int> looks{0};
  std::atomic<int> missed{0};
  std::thread reader([&] {
    // The key of the last row: a table filled row by row in view of the reader would lack it for
    // the longest time.
    const WideString last(u"k1999");
    const NameValue comment = NameValue::FromText(u"Comment");
    while (!stop.load()) {
      WideString source;
      // The three look-ups may fall on different loads. Each must succeed all the same, since the
      // old and the new rows both hold the key, a source and a comment.
      if (table_->FindEntry(last).IsEmpty() || !table_->FindSourceString(last, &source) ||
          table_->FindString(last, comment).IsEmpty()) {
        missed.fetch_add(1);
      }
      looks.fetch_add(1);
    }
  });
  // At least 40 loads, and more until the reader has looked 1000 times, as the loads could
  // otherwise be over before its thread got to run. Even rounds load the new rows, odd ones the
  // old, so each load changes the sources.
  for (int load = 0; load < 40 || looks.load() < 1000; ++load) {
    ASSERT_TRUE(LoadStringTableFromCsvText(*table_, load % 2 == 0 ? second : first, WideString(u"again.csv")));
  }
  // Set before the join, which would otherwise wait forever for the reader's loop.
  stop.store(true);
  reader.join();
  EXPECT_EQ(missed.load(), 0);
  EXPECT_EQ(table_->GetEntryCount(), kRows);
}

}  // namespace
}  // namespace keel
