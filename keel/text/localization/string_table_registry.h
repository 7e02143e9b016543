// StringTableRegistry: the process's string tables by table id, and the report of keys that
// texts asked for but no table had (once per table and key).
#pragma once

#include "keel/base/lock.h"
#include "keel/base/name_value.h"
#include "keel/callbacks/callable_ref.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/hash_map.h"
#include "keel/containers/hash_set.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/display_string.h"
#include "keel/text/localization/localization_table.h"

namespace keel {

// Any thread may use the registry. Its tables lock is held only to look a table up (or to
// register one); the table's own locks are taken inside it, never the other way round.
class StringTableRegistry {
 public:
  StringTableRegistry() = default;
  StringTableRegistry(const StringTableRegistry&) = delete;
  StringTableRegistry& operator=(const StringTableRegistry&) = delete;

  // The none id is a checked error. A taken id is replaced only when its table has an owner
  // and the installed load handler allows replacing it; otherwise a checked error.
  void Register(const NameValue& tableId, CountedRef<LocalizationTable> table);
  void Unregister(const NameValue& tableId);
  CountedRef<LocalizationTable> FindTable(const NameValue& tableId) const;
  void* FindTableOwner(const NameValue& tableId) const;
  // Over every table with a new reference; false stops. The callback must not register.
  void ForEachTable(CallableRef<bool(const NameValue& tableId,
                                     const CountedRef<LocalizationTable>& table)> visit) const;
  // The first table (in registration slot order) whose entry shows the display string.
  bool FindTableAndKeyOfDisplayString(const DisplayString* displayString, NameValue* outTableId,
                                      WideString* outKey) const;

  // A table of the namespace registered under the id.
  CountedRef<LocalizationTable> CreateStringTable(const NameValue& tableId,
                                                  const WideString& textNamespace);
  // Through the registered table; a table id that is not registered is a fatal error.
  void SetStringTableEntry(const NameValue& tableId, const WideString& key,
                           const WideString& sourceString);
  void SetStringTableEntryMetadata(const NameValue& tableId, const WideString& key,
                                   const NameValue& columnName, const WideString& value);

  // Logs a warning the first time the table and key are reported; true when it did.
  bool ReportMissingStringTableKey(const NameValue& tableId, const WideString& key);

 private:
  CountedRef<LocalizationTable> FindTableOrFail(const NameValue& tableId) const;

  HashMap<NameValue, CountedRef<LocalizationTable>> tables_;
  mutable Lock tablesLock_;
  HashMap<NameValue, HashSet<WideString, WideStringExactRules>> reportedMissingKeys_;
  Lock missingKeysLock_;
};

// The process's registry, made on first use.
StringTableRegistry* GetStringTableRegistry();

// The text shown for a text-table reference whose entry cannot be found (28 characters), as
// a string and as the shared display string (which the service does not track: revision 0).
const WideString& GetMissingTableEntryText();
const CountedRef<DisplayString>& GetMissingTableEntryDisplayString();

}  // namespace keel
