// Fuzz target of string tables read from CSV files: any bytes, decoded by their byte-order mark
// as the file loader decodes them. A refused text leaves the table as it was; a table read
// whole exports to a CSV text that loads back to the same entries and metadata, and so does
// that table's export.
#include <cstddef>
#include <cstdint>

#include "keel/strings/file_text.h"
#include "keel/text/localization/string_table_csv.h"
#include "keel/text/localization/string_table_fuzz_testing.h"

using namespace keel;
using namespace keel::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietLoadLogs();
  if (size > (1u << 16)) return 0;
  WideString text;
  TextFromFileBytes(&text, data, static_cast<int32>(size));

  // A table that holds something before the load: a refused text must leave it so.
  CountedRef<LocalizationTable> table = MakeTableBeforeLoad(u"FuzzCsv");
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
  Require(SameEntries(*table, *reread));
  // The metadata columns come in the order the keys' metadata is met, which the history of
  // the table decides, so a second export may order them otherwise: it loads back equal too.
  CountedRef<LocalizationTable> again = MakeSharedLocalizationTable();
  Require(LoadStringTableFromCsvText(*again, reread->BuildCsvText(), u"again.csv"));
  Require(SameEntries(*table, *again));
  return 0;
}
