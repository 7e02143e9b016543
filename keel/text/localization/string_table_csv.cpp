// String tables from CSV text: the header's columns, then one entry per data row.
#include "keel/text/localization/string_table_csv.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/containers/hash_map.h"
#include "keel/files/whole_file_io.h"
#include "keel/strings/csv_reader.h"
#include "keel/strings/string_key_rules.h"
#include "keel/text/localization/localization_constants.h"
#include "keel/text/localization/string_table_registry.h"

namespace keel {
namespace {

// Turns CSV text into the contents of a string table. The header row is searched for the key and
// source columns, and other named columns become metadata; each later row then adds an entry or
// replaces an earlier one. Everything is gathered in local containers and handed to the table at
// the end, so a load that returns false has not changed it. The file loader reads the text and
// passes it on, and the creating function registers its new table whether or not that load
// succeeded.
bool SameNoCase(const char16* cell, int32 length, const char16* name) {
  return WideString::Equals(WideString(cell), WideString(name), true) && WideString(cell).Len() == length;
}

// A cell with the export's escapes undone.
WideString Unescaped(const CsvRows& rows, int32 row, int32 column) {
  // Applied to keys, sources and metadata values, but not to the header cells.
  return WideString::UndoReplaceFromTable(rows.CellString(row, column));
}

// Ties a metadata name to the column that its values are read from.
struct MetadataColumn {
  NameValue name;
  int32 column;
};

}  // namespace

bool LoadStringTableFromCsvText(LocalizationTable& table, const WideString& text,
                                const WideString& pathForMessages) {
  CsvRows rows;
  ParseCsv(text.Chars(), text.Len(), rows);
  const char16* path = pathForMessages.Chars();
  // One row can only be the header, so at least one data row is needed for a load to count as
  // successful.
  if (rows.RowCount() < 2) {
    KEEL_LOG(LocalizationLoadLog, kLogLevelWarning, u"%ls holds no string-table rows", path);
    return false;
  }
  int32 keyColumn = -1;
  int32 sourceColumn = -1;
  GrowableArray<MetadataColumn> metadata;
  for (int32 c = 0; c < rows.CellCount(0); ++c) {
    const char16* cell = rows.Cell(0, c);
    const int32 length = rows.CellLength(0, c);
    // The first match wins. A second column with the key's name fails the keyColumn < 0 test and
    // ends up as metadata under that name; the source column works the same way.
    if (keyColumn < 0 && SameNoCase(cell, length, kStringTableKeyColumnName)) {
      keyColumn = c;
      continue;
    }
    if (sourceColumn < 0 && SameNoCase(cell, length, kStringTableSourceColumnName)) {
      sourceColumn = c;
      continue;
    }
    const NameValue name = NameValue::FromText(rows.CellString(0, c).Chars());
    if (name.IsNone()) continue;
    bool replaced = false;
    // When a metadata name appears twice, the later column takes over: for the same name in
    // columns 2 and 4, values come from column 4.
    for (MetadataColumn& column : metadata) {
      if (column.name == name) {
        column.column = c;
        replaced = true;
      }
    }
    if (!replaced) metadata.Add(MetadataColumn{name, c});
  }
  // When both columns are missing, the message names the key column alone.
  if (keyColumn < 0 || sourceColumn < 0) {
    KEEL_LOG(LocalizationLoadLog, kLogLevelWarning, u"%ls has no %ls column", path,
             keyColumn < 0 ? kStringTableKeyColumnName : kStringTableSourceColumnName);
    return false;
  }
  // Built apart and published in one step, so that a look-up meanwhile never meets a table
  // filled halfway.
  GrowableArray<LocalizationTable::KeyedSource> entries;
  entries.ReserveAtLeast(rows.RowCount() - 1);
  LocalizationTable::MetadataByKey metadataByKey;
  // Finds the position of a key already read. Keys are compared exactly, so "Open" and "open" are
  // two entries, although header names ignore case.
  HashMap<WideString, int32, WideStringExactRules> indexOfKey;
  for (int32 r = 1; r < rows.RowCount(); ++r) {
    // Rows too short for either column are passed over without a message. With the source in
    // column 2, a row needs at least 3 cells.
    if (rows.CellCount(r) <= keyColumn || rows.CellCount(r) <= sourceColumn) continue;
    // Unescaped before the checks below, so two spellings of one key are recognised as the same
    // key.
    WideString key = Unescaped(rows, r, keyColumn);
    // A key that starts with a zero unit reads as empty everywhere a key is interned.
    if (key.Len() == 0 || key.Chars()[0] == 0) {
      // The row number in the messages starts at 1 and includes the header, so the first data row
      // is row 2.
      KEEL_LOG(LocalizationLoadLog, kLogLevelWarning, u"%ls: row %d has an empty key; skipped", path,
               r + 1);
      continue;
    }
    WideString source = Unescaped(rows, r, sourceColumn);
    if (const int32* index = indexOfKey.Find(key)) {
      KEEL_LOG(LocalizationLoadLog, kLogLevelWarning,
               u"%ls: row %d repeats the key %ls; the later row replaces the earlier", path, r + 1,
               key.Chars());
      // The entry keeps the position of its first row and takes the later source.
      entries[*index].source = std::move(source);
      // Clears the earlier row's metadata, so a value that the later row leaves empty does not
      // survive from the row it replaces.
      metadataByKey.Remove(key);
    } else {
      // The count is read before the entry is added, which makes it the new entry's index. Entries
      // are only appended or overwritten, so stored indexes stay valid.
      indexOfKey.Add(key, entries.Count());
      entries.Add(LocalizationTable::KeyedSource{key, std::move(source)});
    }
    for (const MetadataColumn& column : metadata) {
      // A row may end before the metadata columns; it then has no value for them.
      if (rows.CellCount(r) <= column.column) continue;
      WideString value = Unescaped(rows, r, column.column);
      // The key gets a metadata record only with its first non-empty value, so keys without
      // metadata have none.
      if (value.Len() > 0) metadataByKey.FindOrInsert(key)->Add(column.name, std::move(value));
    }
  }
  table.ReplaceContents(std::move(entries), std::move(metadataByKey));
  return true;
}

// Returns false both for a file that cannot be read and for text without usable rows or columns;
// the log tells them apart.
bool LoadStringTableFromCsvFile(LocalizationTable& table, const WideString& path) {
  WideString text;
  if (!LoadFileToText(path.Chars(), &text)) {
    KEEL_LOG(LocalizationLoadLog, kLogLevelWarning, u"Cannot read the string table %ls", path.Chars());
    return false;
  }
  return LoadStringTableFromCsvText(table, text, path);
}

CountedRef<LocalizationTable> CreateStringTableFromCsv(const NameValue& tableId,
                                                       const WideString& textNamespace,
                                                       const WideString& fileName,
                                                       const WideString& directory) {
  CountedRef<LocalizationTable> table = MakeSharedLocalizationTable();
  table->SetNamespace(textNamespace);
  WideString path(directory);
  path.AppendPath(fileName);
  // A failed load is logged but does not stop the function, so the id still leads to a table, one
  // with its namespace and no entries.
  if (!LoadStringTableFromCsvFile(*table, path)) {
    KEEL_LOG(LocalizationLoadLog, kLogLevelWarning, u"The string table %ls is registered empty",
             path.Chars());
  }
  // Registered after the load, so a look-up by id does not meet this table before it is filled.
  GetStringTableRegistry()->Register(tableId, table);
  return table;
}

}  // namespace keel
