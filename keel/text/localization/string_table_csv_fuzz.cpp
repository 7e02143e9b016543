// Fuzz target of string tables read from CSV files: any bytes, decoded by their byte-order mark
// as the file loader decodes them. A refused text leaves the table as it was; a table read
// whole exports to a CSV text that loads back to the same entries and metadata, and so does
// that table's export.
#include <cstddef>
#include <cstdint>

#include "keel/base/log_channels.h"
#include "keel/strings/file_text.h"
#include "keel/text/localization/localization_table.h"
#include "keel/text/localization/string_table_csv.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// Every entry of a is in b with the same source and the same metadata.
bool Covers(const LocalizationTable& a, const LocalizationTable& b) {
  bool same = a.GetEntryCount() == b.GetEntryCount();
  auto visitEntry = [&](const WideString& key, const WideString& source) {
    WideString other;
    same = same && b.FindSourceString(key, &other) && WideString::Equals(other, source, false);
    auto visitMetadata = [&](const NameValue& name, const WideString& value) {
      same = same && WideString::Equals(b.FindString(key, name), value, false);
      return same;
    };
    if (same) a.ForEachMetadata(key, visitMetadata);
    return same;
  };
  a.ForEachEntry(visitEntry);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bad files are expected here, not news.
  LocalizationLoadLog.level = 0;
  SystemLog.level = 0;
  if (size > (1u << 16)) return 0;
  WideString text;
  TextFromFileBytes(&text, data, static_cast<int32>(size));

  // A table that holds something before the load: a refused text must leave it so.
  CountedRef<LocalizationTable> table = MakeSharedLocalizationTable();
  table->SetNamespace(u"FuzzCsv");
  table->SetEntry(u"before", u"kept");
  table->SetMetadata(u"before", NameValue::FromText(u"Note"), u"kept too");
  const WideString original = table->BuildCsvText();
  if (!LoadStringTableFromCsvText(*table, text, u"fuzz.csv")) {
    Require(WideString::Equals(table->BuildCsvText(), original, false));
    return 0;
  }

  const WideString exported = table->BuildCsvText();
  CountedRef<LocalizationTable> reread = MakeSharedLocalizationTable();
  reread->SetNamespace(u"FuzzCsvAgain");
  if (table->GetEntryCount() == 0) {
    // Every data row was skipped: the export is the header alone, which is no table.
    Require(!LoadStringTableFromCsvText(*reread, exported, u"export.csv"));
    return 0;
  }
  Require(LoadStringTableFromCsvText(*reread, exported, u"export.csv"));
  Require(Covers(*table, *reread));
  Require(Covers(*reread, *table));
  // The metadata columns come in the order the keys' metadata is met, which the history of
  // the table decides, so a second export may order them otherwise: it loads back equal too.
  CountedRef<LocalizationTable> again = MakeSharedLocalizationTable();
  Require(LoadStringTableFromCsvText(*again, reread->BuildCsvText(), u"again.csv"));
  Require(Covers(*table, *again));
  Require(Covers(*again, *table));
  return 0;
}
