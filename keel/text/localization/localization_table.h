// LocalizationTable: a string table, source strings by key, all registered with the
// localization service under the table's namespace, with metadata (named values) per key.
#pragma once

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/name_value.h"
#include "keel/callbacks/callable_ref.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/display_string.h"
#include "keel/text/localization/localized_string_entry.h"

namespace keel {

class SerialStream;

// Always held through a CountedRef (MakeSharedLocalizationTable): entries link back to it
// weakly. Any thread may use a table. Lock order: the entries lock before the metadata lock;
// the service lock may be taken inside either.
class LocalizationTable final : public WeakSelfReference<LocalizationTable> {
 public:
  using MetadataMap = HashMap<NameValue, WideString>;
  using MetadataByKey = HashMap<WideString, MetadataMap, WideStringExactRules>;
  // One entry of a whole-table load.
  struct KeyedSource {
    WideString key;
    WideString source;
  };

  LocalizationTable() = default;
  ~LocalizationTable();
  LocalizationTable(const LocalizationTable&) = delete;
  LocalizationTable& operator=(const LocalizationTable&) = delete;

  // An outside object that owns the table (null for tables made here); the registry asks the
  // load handler whether a table of this owner may be replaced.
  void SetOwner(void* owner) { owner_.store(owner, std::memory_order_release); }
  void* GetOwner() const { return owner_.load(std::memory_order_acquire); }
  // A reference into an unavailable table resolves to nothing.
  void SetAvailable(bool available) { available_.store(available ? 1 : 0, std::memory_order_release); }
  bool IsAvailable() const { return available_.load(std::memory_order_acquire) != 0; }

  WideString GetNamespace() const;
  // Registers every entry's display string again under the new namespace (entries are
  // replaced); the current namespace changes nothing.
  void SetNamespace(const WideString& textNamespace);
  // Adds or replaces the entry of the key (an empty key is a checked error); the display
  // string comes from the service under (namespace, key) with the source.
  void SetEntry(const WideString& key, const WideString& sourceString);
  bool FindSourceString(const WideString& key, WideString* out) const;
  CountedRef<LocalizedStringEntry> FindEntry(const WideString& key) const;
  bool FindKeyOfDisplayString(const DisplayString* displayString, WideString* out) const;
  bool FindKeyOfEntry(const CountedRef<LocalizedStringEntry>& entry, WideString* out) const;
  int32 GetEntryCount() const;
  // Drops the entry and the key's metadata; the display string stays registered with the
  // service.
  void RemoveEntry(const WideString& key);
  // Empties the table (entries held elsewhere lose their table), sized for expectedCount.
  void Clear(int32 expectedCount = 0);
  // Replaces every entry and all metadata in one step, and the namespace when textNamespace
  // is not null: the entries are made before the locks are taken, so a look-up meanwhile meets
  // the old contents whole, then the new ones. Keys must not be empty (checked); of a key
  // given twice the later entry holds.
  void ReplaceContents(GrowableArray<KeyedSource> entries, MetadataByKey metadata,
                       const WideString* textNamespace = nullptr);

  void SetMetadata(const WideString& key, const NameValue& name, const WideString& value);
  // The value of the key's metadata name, empty when there is none.
  WideString FindString(const WideString& key, const NameValue& name) const;
  void RemoveMetadata(const WideString& key, const NameValue& name);  // the last one drops the key
  void RemoveAllMetadata(const WideString& key);
  void ClearMetadata(int32 expectedCount = 0);
  bool HasMetadata(const WideString& key) const;

  // The callbacks run with the table's lock held and must not edit the table; false stops.
  void ForEachEntry(CallableRef<bool(const WideString& key, const WideString& source)> visit) const;
  void ForEachMetadata(const WideString& key,
                       CallableRef<bool(const NameValue& name, const WideString& value)> visit) const;

  // The CSV form: a header "Key,OriginalText" and a column per metadata name, then a line per
  // entry, every field quoted (UTF-8, no byte-order mark, LF after each line); keys, sources and
  // metadata values go through the escape table, which the CSV load undoes.
  WideString BuildCsvText() const;
  bool ExportToCsvFile(const WideString& path) const;
  // The archive form: namespace, entries (key and source), metadata. Loading replaces the
  // table only when the whole form was read (a failed stream leaves it as it was) and
  // registers every display string again.
  void Serialize(SerialStream& stream);

 private:
  using EntryMap = HashMap<WideString, CountedRef<LocalizedStringEntry>, WideStringExactRules>;
  using KeyByDisplayString = HashMap<const DisplayString*, WideString>;

  // The entry of the key under the namespace, registered with the service; needs no lock.
  CountedRef<LocalizedStringEntry> MakeEntry(const WideString& textNamespace, const WideString& key,
                                             WideString source);
  // The entries lock is held.
  CountedRef<LocalizedStringEntry> MakeEntryLocked(const WideString& key, WideString source) {
    return MakeEntry(namespaceName_, key, std::move(source));
  }
  // The maps of the entries under the namespace (ReplaceContents); needs no lock.
  void MakeEntries(const WideString& textNamespace, const GrowableArray<KeyedSource>& entries,
                   EntryMap& byKey, KeyByDisplayString& keys);

  std::atomic<void*> owner_{nullptr};
  std::atomic<uint8> available_{1};
  mutable Lock entriesLock_;
  WideString namespaceName_;
  EntryMap entriesByKey_;
  KeyByDisplayString keysByDisplayString_;
  mutable Lock metadataLock_;
  MetadataByKey metadataByKey_;
};

CountedRef<LocalizationTable> MakeSharedLocalizationTable();

}  // namespace keel
