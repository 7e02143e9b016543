// The string-table registry and the missing-entry texts.
#include "keel/text/localization/string_table_registry.h"

#include <string>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/text/localization/localization_constants.h"
#include "keel/text/localization/text_table_load_handler.h"

namespace keel {
namespace {

// The id's text for a check message (which is 8-bit).
std::string IdText(const NameValue& tableId) {
  // Units outside ASCII become a question mark each, so a character made of a surrogate pair shows
  // as two.
  const WideString text = tableId.ToString();
  std::string narrow;
  for (int32 i = 0; i < text.Len(); ++i) {
    const char16 c = text.Chars()[i];
    narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return narrow;
}

}  // namespace

// One lock covers both the look-up and the insertion, so two threads cannot both find the id free.
// A taken id passes only if its table has an owner and the load handler allows that owner to be
// replaced; an id that holds an empty reference counts as free.
void StringTableRegistry::Register(const NameValue& tableId, CountedRef<LocalizationTable> table) {
  KEEL_CHECK_MSG(!tableId.IsNone(), "a string table registered under the none id");
  ScopedLock hold(tablesLock_);
  if (const CountedRef<LocalizationTable>* taken = tables_.Find(tableId)) {
    if (!taken->IsEmpty()) {
      void* owner = (*taken)->GetOwner();
      const TextTableLoadHandler* handler = GetTextTableLoadHandler();
      KEEL_CHECKF(owner != nullptr && handler != nullptr && handler->AllowsReplacing(owner),
                  "the string table %s is registered already", IdText(tableId).c_str());
    }
  }
  tables_.Add(tableId, std::move(table));
}

void StringTableRegistry::Unregister(const NameValue& tableId) {
  // Declared before the lock and so destroyed after it: if this was the last reference, the table
  // is destroyed with the lock already released.
  CountedRef<LocalizationTable> released;
  ScopedLock hold(tablesLock_);
  tables_.RemoveAndCopyOut(tableId, released);
}

// The reference is copied under the lock, so the caller's table stays alive even if another thread
// unregisters the id right after. An unknown id gives an empty reference.
CountedRef<LocalizationTable> StringTableRegistry::FindTable(const NameValue& tableId) const {
  ScopedLock hold(tablesLock_);
  const CountedRef<LocalizationTable>* table = tables_.Find(tableId);
  return table != nullptr ? *table : nullptr;
}

// Null both for an unknown id and for a table without an owner. The local reference keeps the
// table alive while its owner is read outside the lock.
void* StringTableRegistry::FindTableOwner(const NameValue& tableId) const {
  const CountedRef<LocalizationTable> table = FindTable(tableId);
  return table.IsEmpty() ? nullptr : table->GetOwner();
}

// The visitor runs with the lock held, so other threads wait for the tables until the walk ends.
// It returns false to stop early.
void StringTableRegistry::ForEachTable(
    CallableRef<bool(const NameValue& tableId, const CountedRef<LocalizationTable>& table)> visit)
    const {
  visit.CheckBound();
  ScopedLock hold(tablesLock_);
  for (const auto& pair : tables_) {
    const CountedRef<LocalizationTable> table = pair.value;
    if (!visit.Invoke(pair.key, table)) return;
  }
}

// Asks the tables one after another, so the cost grows with their number. outTableId is written
// only when a table knows the display string.
bool StringTableRegistry::FindTableAndKeyOfDisplayString(const DisplayString* displayString,
                                                         NameValue* outTableId,
                                                         WideString* outKey) const {
  ScopedLock hold(tablesLock_);
  for (const auto& pair : tables_) {
    if (!pair.value.IsEmpty() && pair.value->FindKeyOfDisplayString(displayString, outKey)) {
      *outTableId = pair.key;
      return true;
    }
  }
  return false;
}

CountedRef<LocalizationTable> StringTableRegistry::CreateStringTable(
    const NameValue& tableId, const WideString& textNamespace) {
  CountedRef<LocalizationTable> table = MakeSharedLocalizationTable();
  // Set before registering, since other threads can find the table as soon as it is in the
  // registry.
  table->SetNamespace(textNamespace);
  Register(tableId, table);
  return table;
}

CountedRef<LocalizationTable> StringTableRegistry::FindTableOrFail(const NameValue& tableId) const {
  CountedRef<LocalizationTable> table = FindTable(tableId);
  KEEL_CHECKF(!table.IsEmpty(), "no string table %s is registered", IdText(tableId).c_str());
  return table;
}

void StringTableRegistry::SetStringTableEntry(const NameValue& tableId, const WideString& key,
                                              const WideString& sourceString) {
  // The returned reference lives to the end of the statement and keeps the table alive, while the
  // registry's lock is already released when the entry is set.
  FindTableOrFail(tableId)->SetEntry(key, sourceString);
}

void StringTableRegistry::SetStringTableEntryMetadata(const NameValue& tableId,
                                                      const WideString& key,
                                                      const NameValue& columnName,
                                                      const WideString& value) {
  FindTableOrFail(tableId)->SetMetadata(key, columnName, value);
}

// Warns once for each pair of table id and key: the first call adds the key to the table's set,
// logs and returns true, and a repeated one finds it present and returns false. The set has a lock
// of its own, released before the logging, so table look-ups are not held up.
bool StringTableRegistry::ReportMissingStringTableKey(const NameValue& tableId,
                                                      const WideString& key) {
  {
    ScopedLock hold(missingKeysLock_);
    bool present = false;
    reportedMissingKeys_.FindOrInsert(tableId)->Add(key, &present);
    if (present) return false;
  }
  KEEL_LOG(LocalizationLoadLog, kLogLevelWarning, u"The string table %ls has no entry \"%ls\"",
           tableId.ToString().Chars(), key.Chars());
  return true;
}

StringTableRegistry* GetStringTableRegistry() {
  // Made on the first call, which the language makes thread-safe, so code that runs during static
  // initialization can use it too.
  static StringTableRegistry registry;
  return &registry;
}

const WideString& GetMissingTableEntryText() {
  static const WideString text(kMissingTableEntryText);
  return text;
}

const CountedRef<DisplayString>& GetMissingTableEntryDisplayString() {
  // Made once and handed out by reference, so all missing entries share one display string.
  static const CountedRef<DisplayString> display =
      MakeCounted<DisplayString>(WideString(kMissingTableEntryText));
  return display;
}

}  // namespace keel
