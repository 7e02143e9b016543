// TextTableEntryRef: the shared reference through which a text made from a string-table
// entry (a table id and a key) finds that entry, asking for the table to be loaded first.
#pragma once

#include "keel/base/lock.h"
#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/localized_string_entry.h"
#include "keel/text/localization/text_table_load_handler.h"

namespace keel {

class SerialRecord;

// The field of a text-table reference's record that holds its archive context.
inline constexpr const char16* kTableContextField = u"TableContext";

// What a reference tells the text record that holds it: the table was loaded, so the record's
// display string is stale.
class TextTableRecordLink {
 public:
  virtual void OnEntryTableLoaded() = 0;

 protected:
  ~TextTableRecordLink() = default;
};

// How a new reference binds its table.
enum TextTableLoadMode : uint8 {
  kTextTableResolveNow = 0,     // the table is there: resolve at once
  kTextTableRequestLoad = 1,    // ask the handler for a load (any value but 0 and 2)
  kTextTableLoadNow = 2,        // load through the handler at once when it can, then resolve
};

// Any thread may use a reference. Its lock is taken before the registry's tables lock and a
// table's entries lock; the missing-key report runs after it is left. Load work holds the
// reference only weakly, so a reference (and its text) may die before its load completes.
class TextTableEntryRef final : public WeakSelfReference<TextTableEntryRef> {
 public:
  enum LoadState : uint8 { kLoadNotRequested = 0, kLoadRequested = 1, kTableLoaded = 2 };

  // The id and key pass through the redirects; then the load mode's steps run on the shared
  // reference. record (may be null) is told when a requested load completes.
  static CountedRef<TextTableEntryRef> Create(TextTableRecordLink* record, NameValue tableId,
                                              WideString key, uint8 loadMode);

  // Use Create: the load steps need the reference held through a CountedRef.
  TextTableEntryRef(TextTableRecordLink* record, NameValue tableId, WideString&& key);
  TextTableEntryRef(const TextTableEntryRef&) = delete;
  TextTableEntryRef& operator=(const TextTableEntryRef&) = delete;

  // The entry of the key in the registered table, or null (the table not loaded yet, not
  // available, not registered, or without the key: the last two are reported once).
  CountedRef<LocalizedStringEntry> Resolve();
  // Asks once for the table to be loaded: nothing before the culture manager is initialised
  // or while the handler is not ready, so a later call still asks.
  void RequestLoadOnce();
  // The completion of a requested load (bound weakly to the reference); a completion for a
  // table the reference no longer names is passed over.
  void OnTableLoaded(const NameValue& requestedTableId, const NameValue& loadedTableId);

  NameValue GetTableId() const;
  WideString GetKey() const;
  void GetTableIdAndKey(NameValue* outTableId, WideString* outKey) const;
  uint8 GetLoadState() const;
  // The holding record moved (or goes: null).
  void SetBackReferenceUnderLock(TextTableRecordLink* record);
  // For an archive that collects table references, both ways: under the lock, the 16-byte
  // context of the record's kTableContextField (the library's own data writes zeros) may
  // redirect the table id through the handler for that context; a changed id drops the cached
  // entry, and a load asked for the old id is asked again for the new one. Nothing is
  // redirected without a handler.
  void ApplyArchiveContext(const SerialRecord& record);

  // The same table id and the same key (exactly). Each reference's fields are copied under
  // its own lock, so two threads comparing in opposite orders cannot deadlock.
  static bool IsSameEntry(const TextTableEntryRef& a, const TextTableEntryRef& b);

 private:
  void Start(uint8 loadMode);

  TextTableRecordLink* record_;
  NameValue tableId_;
  WideString key_;
  uint8 loadState_ = kLoadNotRequested;
  WeakCountedRef<LocalizedStringEntry> cachedEntry_;
  mutable Lock lock_;
};

// Hands a load to the handler (its request id) or, without one, calls the callback at once
// with the id twice (-1). Either way the caller's callback is left unbound. The culture
// manager must be initialised and an installed handler ready (checked errors).
int32 DispatchTextTableLoad(const NameValue& tableId, TextTableLoadedCallback& onLoaded);

}  // namespace keel
