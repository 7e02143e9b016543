// String tables: entries, metadata, lookups and the CSV form.
#include "keel/text/localization/localization_table.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/containers/hash_set.h"
#include "keel/files/whole_file_io.h"
#include "keel/strings/csv_reader.h"
#include "keel/text/localization/localization_constants.h"
#include "keel/text/localization/localization_service.h"

namespace keel {
namespace {

// A text read from a stream may start with a zero unit, which reads as empty: it gets the empty
// key too, since the pool refuses to intern one.
PooledTextKey PooledOrEmpty(const WideString& text) {
  // The length test comes first, so an empty text is never indexed. A text such as "Ab" is
  // interned as it is, while one whose first unit is zero gets the same empty key as an empty
  // text.
  return text.Len() > 0 && text.Chars()[0] != 0 ? PooledTextKey(text) : PooledTextKey();
}

// Every unit is written, a zero unit too: the escapes end at the first zero unit, and so does
// the unescaping of the load, which keeps the units behind it as they are.
void AppendQuotedField(WideString& out, const WideString& text, bool escape) {
  // Metadata names are the only fields written without escapes; keys, sources and metadata values
  // pass true. The length is handed over explicitly, so units behind a zero unit are still
  // written.
  const WideString escaped = escape ? WideString::ReplaceFromTable(text) : text;
  AppendCsvQuotedCell(out, escaped.Chars(), escaped.Len());
}

}  // namespace

CountedRef<LocalizationTable> MakeSharedLocalizationTable() {
  // The first reference binds the table's weak self-reference.
  return MakeCounted<LocalizationTable>();
}

// Entries may outlive the table in texts that hold them, so their links are cut here as in any
// other clearing.
LocalizationTable::~LocalizationTable() { Clear(0); }

WideString LocalizationTable::GetNamespace() const {
  ScopedLock hold(entriesLock_);
  return namespaceName_;
}

// The namespace is a parameter, not read from the member, so that ReplaceContents can make entries
// before it takes the lock.
CountedRef<LocalizedStringEntry> LocalizationTable::MakeEntry(const WideString& textNamespace,
                                                              const WideString& key,
                                                              WideString source) {
  CountedRef<LocalizationTable> self = ToCountedRef();
  // The service reads the source through the pointer, so this call has to come before the source
  // is moved into the entry.
  CountedRef<DisplayString> display = GetLocalizationService()->FindOrAddDisplayString(
      PooledOrEmpty(textNamespace), PooledOrEmpty(key), &source);
  // The entry keeps only a weak link to self; a counted one would make table and entries keep each
  // other alive.
  return MakeCounted<LocalizedStringEntry>(self, std::move(source), std::move(display));
}

void LocalizationTable::MakeEntries(const WideString& textNamespace,
                                    const GrowableArray<KeyedSource>& entries, EntryMap& byKey,
                                    KeyByDisplayString& keys) {
  // Both maps are emptied first because ReplaceContents may fill the same pair of maps a second
  // time.
  byKey.Clear(entries.Count());
  keys.Clear(entries.Count());
  for (const KeyedSource& pair : entries) {
    KEEL_CHECK_MSG(pair.key.Len() > 0, "a string-table entry needs a key");
    // A key given twice finds the same display string: the later entry replaces both pairs.
    CountedRef<LocalizedStringEntry> entry = MakeEntry(textNamespace, pair.key, pair.source);
    // This map is filled first, since the next step moves the entry away.
    keys.Add(entry->GetDisplayString().Get(), pair.key);
    byKey.Add(pair.key, std::move(entry));
  }
}

void LocalizationTable::ReplaceContents(GrowableArray<KeyedSource> entries, MetadataByKey metadata,
                                        const WideString* textNamespace) {
  // GetNamespace releases the lock again, so this is only a snapshot. If it reads "A" and another
  // thread then sets "B", the comparison under the lock notices and the entries made under "A" are
  // discarded.
  WideString space = textNamespace != nullptr ? *textNamespace : GetNamespace();
  EntryMap byKey;
  KeyByDisplayString keys;
  MakeEntries(space, entries, byKey, keys);
  {
    ScopedLock hold(entriesLock_);
    if (textNamespace == nullptr && !WideString::Equals(space, namespaceName_, false)) {
      // The namespace changed while the entries were made: they are made again under it.
      space = namespaceName_;
      // The entries lock is held now, so the namespace cannot change again and one repeat is
      // enough.
      MakeEntries(space, entries, byKey, keys);
    }
    // The links are cut before the swap, while the member map still holds the old entries; after
    // it, the loop would cut the new ones.
    for (auto& pair : entriesByKey_) {
      if (!pair.value.IsEmpty()) pair.value->CutOwner();
    }
    namespaceName_ = std::move(space);
    std::swap(entriesByKey_, byKey);
    std::swap(keysByDisplayString_, keys);
    // Taken inside the entries lock, so that BuildCsvText and the saving side of Serialize, which
    // hold both locks, never pair new entries with old metadata.
    ScopedLock meta(metadataLock_);
    std::swap(metadataByKey_, metadata);
  }
  // The old contents are released here, after the locks.
}

void LocalizationTable::SetNamespace(const WideString& textNamespace) {
  ScopedLock hold(entriesLock_);
  if (WideString::Equals(textNamespace, namespaceName_, false)) return;
  namespaceName_ = textNamespace;
  for (auto& pair : entriesByKey_) {
    // A counted copy, not a reference: it keeps the old entry and its source alive after the map's
    // value is overwritten below.
    const CountedRef<LocalizedStringEntry> old = pair.value;
    KEEL_CHECK_MSG(!old.IsEmpty(), "a string-table key without an entry");
    old->CutOwner();
    keysByDisplayString_.Remove(old->GetDisplayString().Get());
    // Only the value is assigned and no key is added or removed, so the walk over the map stays
    // valid.
    pair.value = MakeEntryLocked(pair.key, old->GetSourceString());
    keysByDisplayString_.Add(pair.value->GetDisplayString().Get(), pair.key);
  }
}

// Replaces the entry only; metadata already set for the key stays.
void LocalizationTable::SetEntry(const WideString& key, const WideString& sourceString) {
  KEEL_CHECK_MSG(key.Len() > 0, "a string-table entry needs a key");
  ScopedLock hold(entriesLock_);
  if (CountedRef<LocalizedStringEntry>* old = entriesByKey_.Find(key)) {
    if (!old->IsEmpty()) {
      (*old)->CutOwner();
      // Removed before the new pair is added: the service can return the same display string for
      // the same namespace and key, and a later removal would then drop the new pair.
      keysByDisplayString_.Remove((*old)->GetDisplayString().Get());
    }
  }
  CountedRef<LocalizedStringEntry> entry = MakeEntryLocked(key, sourceString);
  keysByDisplayString_.Add(entry->GetDisplayString().Get(), key);
  entriesByKey_.Add(key, std::move(entry));
}

bool LocalizationTable::FindSourceString(const WideString& key, WideString* out) const {
  ScopedLock hold(entriesLock_);
  const CountedRef<LocalizedStringEntry>* entry = entriesByKey_.Find(key);
  // On a miss the caller's string is left untouched.
  if (entry == nullptr || entry->IsEmpty()) return false;
  *out = (*entry)->GetSourceString();
  return true;
}

// Null when the key is absent. The entry returned stays usable after the lock is released, because
// its strings never change; a later replacement only cuts its link to the table.
CountedRef<LocalizedStringEntry> LocalizationTable::FindEntry(const WideString& key) const {
  ScopedLock hold(entriesLock_);
  const CountedRef<LocalizedStringEntry>* entry = entriesByKey_.Find(key);
  return entry != nullptr ? *entry : nullptr;
}

// The pointer is compared, not followed. The entry in the table holds a reference to its display
// string, so the address cannot be reused while the pair exists.
bool LocalizationTable::FindKeyOfDisplayString(const DisplayString* displayString,
                                               WideString* out) const {
  ScopedLock hold(entriesLock_);
  const WideString* key = keysByDisplayString_.Find(displayString);
  if (key == nullptr) return false;
  *out = *key;
  return true;
}

// The look-up goes by display string, not by entry, so an entry already replaced still finds its
// key when the new entry shares its display string.
bool LocalizationTable::FindKeyOfEntry(const CountedRef<LocalizedStringEntry>& entry,
                                       WideString* out) const {
  KEEL_CHECK_MSG(!entry.IsEmpty() && !entry->GetDisplayString().IsEmpty(),
                 "a string-table entry without a display string");
  return FindKeyOfDisplayString(entry->GetDisplayString().Get(), out);
}

int32 LocalizationTable::GetEntryCount() const {
  ScopedLock hold(entriesLock_);
  return entriesByKey_.Count();
}

void LocalizationTable::RemoveEntry(const WideString& key) {
  ScopedLock hold(entriesLock_);
  CountedRef<LocalizedStringEntry> entry;
  // A key without an entry ends here, before its metadata is touched.
  if (!entriesByKey_.RemoveAndCopyOut(key, entry)) return;
  if (!entry.IsEmpty()) {
    entry->CutOwner();
    keysByDisplayString_.Remove(entry->GetDisplayString().Get());
  }
  // Takes the metadata lock while the entries lock is held, which is the required order.
  RemoveAllMetadata(key);
}

void LocalizationTable::Clear(int32 expectedCount) {
  ScopedLock hold(entriesLock_);
  for (auto& pair : entriesByKey_) {
    if (!pair.value.IsEmpty()) pair.value->CutOwner();
  }
  entriesByKey_.Clear(expectedCount);
  keysByDisplayString_.Clear(expectedCount);
  ClearMetadata(expectedCount);
}

void LocalizationTable::SetMetadata(const WideString& key, const NameValue& name,
                                    const WideString& value) {
  ScopedLock hold(metadataLock_);
  // The key needs no entry; its map of names is created on first use.
  metadataByKey_.FindOrInsert(key)->Add(name, value);
}

// Returns a copy made under the lock. A missing key, a missing name and a value stored empty all
// give the same empty string.
WideString LocalizationTable::FindString(const WideString& key, const NameValue& name) const {
  ScopedLock hold(metadataLock_);
  const MetadataMap* names = metadataByKey_.Find(key);
  const WideString* value = names != nullptr ? names->Find(name) : nullptr;
  return value != nullptr ? *value : WideString();
}

void LocalizationTable::RemoveMetadata(const WideString& key, const NameValue& name) {
  ScopedLock hold(metadataLock_);
  MetadataMap* names = metadataByKey_.Find(key);
  if (names == nullptr) return;
  names->Remove(name);
  // Dropping the emptied map makes HasMetadata turn false once the last name is removed.
  if (names->IsEmpty()) metadataByKey_.Remove(key);
}

void LocalizationTable::RemoveAllMetadata(const WideString& key) {
  ScopedLock hold(metadataLock_);
  metadataByKey_.Remove(key);
}

void LocalizationTable::ClearMetadata(int32 expectedCount) {
  ScopedLock hold(metadataLock_);
  metadataByKey_.Clear(expectedCount);
}

bool LocalizationTable::HasMetadata(const WideString& key) const {
  ScopedLock hold(metadataLock_);
  return metadataByKey_.Find(key) != nullptr;
}

void LocalizationTable::ForEachEntry(
    CallableRef<bool(const WideString& key, const WideString& source)> visit) const {
  // Checked ahead of the loop, so an unbound callback is caught even when the table has no
  // entries.
  visit.CheckBound();
  ScopedLock hold(entriesLock_);
  for (const auto& pair : entriesByKey_) {
    KEEL_CHECK_MSG(!pair.value.IsEmpty(), "a string-table key without an entry");
    if (!visit.Invoke(pair.key, pair.value->GetSourceString())) return;
  }
}

void LocalizationTable::ForEachMetadata(
    const WideString& key,
    CallableRef<bool(const NameValue& name, const WideString& value)> visit) const {
  visit.CheckBound();
  ScopedLock hold(metadataLock_);
  const MetadataMap* names = metadataByKey_.Find(key);
  if (names == nullptr) return;
  for (const auto& pair : *names) {
    if (!visit.Invoke(pair.key, pair.value)) return;
  }
}

WideString LocalizationTable::BuildCsvText() const {
  // Both locks are held for the whole build, so the columns gathered first still fit the rows
  // written after them.
  ScopedLock entries(entriesLock_);
  ScopedLock metadata(metadataLock_);
  // The metadata columns, in order of first appearance.
  GrowableArray<NameValue> columns;
  HashSet<NameValue> seen;
  for (const auto& keyed : metadataByKey_) {
    for (const auto& pair : keyed.value) {
      bool present = false;
      // The set only tells whether a name was met before; the array keeps the column order, which
      // the header and every row must share.
      seen.Add(pair.key, &present);
      if (!present) columns.Add(pair.key);
    }
  }
  WideString text(kStringTableKeyColumnName);
  text.AppendChar(u',');
  text.AppendUnits(kStringTableSourceColumnName, WideString(kStringTableSourceColumnName).Len());
  for (const NameValue& column : columns) {
    // Quoted like the cells, so that a name with a comma, a quote or a line break reads back.
    WideString name;
    column.AppendString(name);
    text.AppendChar(u',');
    AppendQuotedField(text, name, false);
  }
  text.AppendChar(u'\n');
  // With one metadata column Note, an entry Ok with source Yes and no note gives the line
  // "Ok","Yes","".
  for (const auto& pair : entriesByKey_) {
    AppendQuotedField(text, pair.key, true);
    text.AppendChar(u',');
    AppendQuotedField(text, pair.value->GetSourceString(), true);
    const MetadataMap* names = metadataByKey_.Find(pair.key);
    for (const NameValue& column : columns) {
      text.AppendChar(u',');
      // A missing name still yields an empty quoted cell; skipping it would shift the later values
      // into the wrong columns.
      const WideString* value = names != nullptr ? names->Find(column) : nullptr;
      AppendQuotedField(text, value != nullptr ? *value : WideString(), true);
    }
    text.AppendChar(u'\n');
  }
  return text;
}

bool LocalizationTable::ExportToCsvFile(const WideString& path) const {
  // The text is complete and both locks are released before the file is written, so slow storage
  // does not hold up other users of the table.
  return SaveTextToFile(BuildCsvText(), path.Chars());
}

}  // namespace keel
