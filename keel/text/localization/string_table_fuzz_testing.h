// For the fuzz targets of string table loads: the table a load starts from, so that a refused
// load can be seen to leave it as it was, and the comparison of two tables' entries.
#pragma once

#include "keel/base/log_channels.h"
#include "keel/text/localization/localization_table.h"

namespace keel::fuzzing {

inline void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// Bad input is expected by a fuzz target, not news: the logs of a load say nothing.
inline void QuietLoadLogs() {
  LocalizationLoadLog.level = 0;
  SystemLog.level = 0;
}

// A table in `tableNamespace` holding one entry with one metadata value before the load.
inline CountedRef<LocalizationTable> MakeTableBeforeLoad(const char16* tableNamespace) {
  CountedRef<LocalizationTable> table = MakeSharedLocalizationTable();
  table->SetNamespace(tableNamespace);
  table->SetEntry(u"before", u"kept");
  table->SetMetadata(u"before", NameValue::FromText(u"Note"), u"kept too");
  return table;
}

// The same number of entries, and every entry of a in b with the same source and metadata.
inline bool EntriesCovered(const LocalizationTable& a, const LocalizationTable& b) {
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

// The same entries and metadata both ways.
inline bool SameEntries(const LocalizationTable& a, const LocalizationTable& b) {
  return EntriesCovered(a, b) && EntriesCovered(b, a);
}

}  // namespace keel::fuzzing
