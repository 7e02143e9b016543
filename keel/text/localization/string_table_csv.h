// String tables from CSV files: a key column, a source column and any number of metadata
// columns, the header first.
#pragma once

#include "keel/base/name_value.h"
#include "keel/containers/counted_ref.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/localization_table.h"

namespace keel {

// Replaces the table's entries and metadata by the rows of the text. The header names the key
// column ("Key") and the source column ("OriginalText"), found ignoring case; every other
// non-empty header cell is a metadata column (a later one of the same name replaces it).
// Cells are unescaped as the CSV export escapes them. A row too short for the key or source
// column is skipped; a row with an empty key is skipped, and a later row of a key replaces
// the earlier one, each warned. False, with the table unchanged, when there is no data row or
// no key or source column (warned, naming what). pathForMessages names the text in messages.
bool LoadStringTableFromCsvText(LocalizationTable& table, const WideString& text,
                                const WideString& pathForMessages);
// The file read whole (UTF-8 with or without a byte-order mark, UTF-16 with one); false when
// it cannot be read (warned).
bool LoadStringTableFromCsvFile(LocalizationTable& table, const WideString& path);

// A table of the namespace filled from <directory>/<fileName> and registered under the id;
// a file that does not load leaves it registered empty (warned).
CountedRef<LocalizationTable> CreateStringTableFromCsv(const NameValue& tableId,
                                                       const WideString& textNamespace,
                                                       const WideString& fileName,
                                                       const WideString& directory);

}  // namespace keel
