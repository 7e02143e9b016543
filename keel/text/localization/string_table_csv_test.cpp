#include "keel/text/localization/string_table_csv.h"

#include <string>

#include "gtest/gtest.h"
#include "keel/base/log_formatted.h"
#include "keel/diagnostics/log_device.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/text/localization/string_table_registry.h"

namespace keel {
namespace {

class Warnings final : public LogDevice {
 public:
  void Emit(const char16*, LogLevel level, const NameValue*) override { count += level == kLogLevelWarning; }
  void Flush() override {}
  int count = 0;
};

class StringTableCsvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetErrorWarningDevice(&warnings_);
    table_ = MakeSharedLocalizationTable();
    table_->SetNamespace(WideString(u"CsvTest"));
  }
  void TearDown() override { SetErrorWarningDevice(previous_); }
  std::u16string Source(const char16* key) {
    WideString out;
    return table_->FindSourceString(WideString(key), &out) ? std::u16string(out.Chars()) : u"<none>";
  }

  Warnings warnings_;
  LogDevice* previous_ = nullptr;
  CountedRef<LocalizationTable> table_;
};

TEST_F(StringTableCsvTest, HeaderColumnsRowsAndFaults) {
  const WideString text(
      u"key,Comment,originaltext,Key,Comment\n"
      u"k1,old note,\"a\\\"\"b\",x,note\n"
      u"k2,,\"line1\\nline2\"\n"
      u",,orphan\n"       // empty key: skipped, warned
      u"short\n"          // too short: skipped silently
      u"k1,,again\n");    // repeated key: replaces, warned
  ASSERT_TRUE(LoadStringTableFromCsvText(*table_, text, WideString(u"t.csv")));
  EXPECT_EQ(table_->GetEntryCount(), 2);
  EXPECT_EQ(Source(u"k1"), u"again");
  EXPECT_EQ(Source(u"k2"), u"line1\nline2");
  // The later Comment column wins; the repeated k1 row dropped the old row's metadata.
  EXPECT_TRUE(table_->FindString(WideString(u"k1"), NameValue::FromText(u"Comment")).IsEmpty());
  EXPECT_TRUE(table_->FindString(WideString(u"k1"), NameValue::FromText(u"Key")).IsEmpty());
  EXPECT_EQ(warnings_.count, 2);

  // The export reads back equal.
  const WideString exported = table_->BuildCsvText();
  CountedRef<LocalizationTable> back = MakeSharedLocalizationTable();
  back->SetNamespace(WideString(u"CsvTest2"));
  ASSERT_TRUE(LoadStringTableFromCsvText(*back, exported, WideString(u"export")));
  EXPECT_EQ(std::u16string(back->BuildCsvText().Chars()), std::u16string(exported.Chars()));
}

TEST_F(StringTableCsvTest, MetadataAndExportRoundTrip) {
  const WideString text(u"Key,OriginalText,\"Comment\"\n\"k1\",\"a\\\"\"b\",\"x\"\"y\"\n\"k2\",\"s\",\"\"\n");
  ASSERT_TRUE(LoadStringTableFromCsvText(*table_, text, WideString(u"t.csv")));
  EXPECT_EQ(Source(u"k1"), u"a\"b");
  EXPECT_EQ(std::u16string(table_->FindString(WideString(u"k1"), NameValue::FromText(u"Comment")).Chars()), u"x\"y");
  EXPECT_FALSE(table_->HasMetadata(WideString(u"k2")));
  EXPECT_EQ(std::u16string(table_->BuildCsvText().Chars()), std::u16string(text.Chars()));
}

// Metadata names are quoted in the header like every cell, so that any name reads back.
TEST_F(StringTableCsvTest, MetadataNamesOfEveryKindReadBack) {
  const char16* const names[] = {u"Plain", u"Note, long", u"Say \"hi\"", u"Two\nlines", u"Key"};
  for (const char16* name : names) {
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
  ASSERT_TRUE(LoadStringTableFromCsvText(*table_, WideString(text, static_cast<int32>(sizeof(text) / 2 - 1)),
                                         WideString(u"nul.csv")));
  EXPECT_EQ(table_->GetEntryCount(), 1);
  EXPECT_EQ(Source(u"k"), u"fine");
  EXPECT_EQ(warnings_.count, 1);
}

TEST_F(StringTableCsvTest, RefusedTextsLeaveTheTable) {
  table_->SetEntry(WideString(u"kept"), WideString(u"yes"));
  for (const char16* text : {u"Key,OriginalText\n", u"Name,OriginalText\nk,v\n", u"Key,Text\nk,v\n", u""}) {
    EXPECT_FALSE(LoadStringTableFromCsvText(*table_, WideString(text), WideString(u"bad.csv")));
    EXPECT_EQ(Source(u"kept"), u"yes");
  }
}

TEST_F(StringTableCsvTest, CreateFromFileRegistersEvenWhenMissing) {
  ScratchDirectory scratch;
  scratch.Write("t.csv", "\xEF\xBB\xBFKey,OriginalText\r\nk,\xC3\xA9\r\n");
  const NameValue id = NameValue::FromText(u"CsvTestTable");
  const CountedRef<LocalizationTable> table =
      CreateStringTableFromCsv(id, WideString(u"CsvNS"), WideString(u"t.csv"), WideString(scratch.Wide().c_str()));
  EXPECT_EQ(GetStringTableRegistry()->FindTable(id).Get(), table.Get());
  WideString out;
  ASSERT_TRUE(table->FindSourceString(WideString(u"k"), &out));
  EXPECT_EQ(std::u16string(out.Chars()), u"\u00E9");
  const NameValue missing = NameValue::FromText(u"CsvTestMissing");
  CreateStringTableFromCsv(missing, WideString(u"CsvNS2"), WideString(u"none.csv"), WideString(scratch.Wide().c_str()));
  ASSERT_FALSE(GetStringTableRegistry()->FindTable(missing).IsEmpty());
  EXPECT_EQ(GetStringTableRegistry()->FindTable(missing)->GetEntryCount(), 0);
}

}  // namespace
}  // namespace keel
