// Text-table references: redirects, load requests, completion and resolution.
#include "keel/text/localization/text_table_entry_ref.h"

#include <cstring>
#include <utility>

#include "keel/base/check.h"
#include "keel/strings/structured_serial_stream.h"
#include "keel/text/localization/localization_culture_link.h"
#include "keel/text/localization/string_table_registry.h"

namespace keel {
namespace {

// Ties a table id and key to a localized entry that may not be loaded yet. The constructor applies
// the redirects, and Start then resolves, loads first or only asks for a load, by mode.
// RequestLoadOnce moves the state from not requested to requested and OnTableLoaded moves it on to
// loaded, the one state in which Resolve looks in the registry. One lock guards the id, key, state
// and cached entry; it is released before a load is dispatched, because without a handler the
// completion runs inside Dispatch and takes that lock again.
int32 Dispatch(TextTableLoadHandler* handler, const NameValue& tableId,
               TextTableLoadedCallback& onLoaded) {
  if (handler != nullptr) {
    TextTableLoadedCallback copy(std::move(onLoaded));
    onLoaded.Unbind();
    return handler->RequestLoad(TextTableLoadRequest{tableId}, copy);
  }
  onLoaded.ExecuteIfBound(tableId, tableId);
  onLoaded.Unbind();
  return -1;
}

}  // namespace

CountedRef<TextTableEntryRef> TextTableEntryRef::Create(TextTableRecordLink* record,
                                                        NameValue tableId, WideString key,
                                                        uint8 loadMode) {
  CountedRef<TextTableEntryRef> ref = MakeCounted<TextTableEntryRef>(record, tableId, std::move(key));
  ref->Start(loadMode);
  return ref;
}

TextTableEntryRef::TextTableEntryRef(TextTableRecordLink* record, NameValue tableId,
                                     WideString&& key)
    : record_(record), tableId_(tableId), key_(std::move(key)) {
  ApplyTextTableRedirects(tableId_, key_);
}

void TextTableEntryRef::Start(uint8 loadMode) {
  if (loadMode == kTextTableResolveNow) {
    {
      ScopedLock hold(lock_);
      // Without this state Resolve would ask for a load, and could return null while that was
      // pending.
      loadState_ = kTableLoaded;
    }
    Resolve();
    return;
  }
  // A handler that is not ready sends this mode on to RequestLoadOnce, which leaves the state
  // alone while that lasts, so a later Resolve asks again.
  if (loadMode == kTextTableLoadNow && CanRequestTextTableLoads()) {
    NameValue id;
    {
      ScopedLock hold(lock_);
      // Set before Resolve runs, so that it does not dispatch a second load for the table just
      // loaded.
      loadState_ = kTableLoaded;
      id = tableId_;
    }
    LoadTextTableNow(id);
    Resolve();
    return;
  }
  RequestLoadOnce();
}

CountedRef<LocalizedStringEntry> TextTableEntryRef::Resolve() {
  CountedRef<LocalizedStringEntry> cached;
  {
    // The cached reference is written under the lock, so it is read under it too.
    ScopedLock hold(lock_);
    cached = cachedEntry_.Pin();
  }
  // A cached entry whose owner is gone is not returned; it is looked up again below without a new
  // load request.
  if (!cached.IsEmpty() && cached->HasLiveOwner()) return cached;
  if (cached.IsEmpty()) RequestLoadOnce();

  CountedRef<LocalizedStringEntry> result;
  NameValue id;
  WideString key;
  {
    ScopedLock hold(lock_);
    cachedEntry_.Release();
    if (loadState_ != kTableLoaded) return nullptr;
    const CountedRef<LocalizationTable> table = GetStringTableRegistry()->FindTable(tableId_);
    if (!table.IsEmpty()) {
      // A table that is registered but not available gives null without a missing-key report,
      // unlike an absent table or key.
      if (!table->IsAvailable()) return nullptr;
      result = table->FindEntry(key_);
    }
    if (!result.IsEmpty()) {
      cachedEntry_ = WeakCountedRef<LocalizedStringEntry>(result);
      return result;
    }
    id = tableId_;
    key = key_;
  }
  GetStringTableRegistry()->ReportMissingStringTableKey(id, key);
  return nullptr;
}

void TextTableEntryRef::RequestLoadOnce() {
  if (!LocalizationCultureManagerInitialized()) return;
  // Readiness is asked once: a handler that turns unready before a second question would
  // otherwise end the process.
  TextTableLoadHandler* handler = GetTextTableLoadHandler();
  if (handler != nullptr && !handler->IsReady()) return;
  NameValue id;
  {
    ScopedLock hold(lock_);
    // Test and change happen under one lock, so of several threads calling at once only one goes
    // on to dispatch.
    if (loadState_ != kLoadNotRequested) return;
    loadState_ = kLoadRequested;
    id = tableId_;
  }
  // Keeps the reference alive through Dispatch, since the callback holds it only weakly.
  const CountedRef<TextTableEntryRef> self = ToCountedRef();
  TextTableLoadedCallback onLoaded =
      TextTableLoadedCallback::BindWeakObjectMethod(self.Get(), &TextTableEntryRef::OnTableLoaded);
  Dispatch(handler, id, onLoaded);
}

void TextTableEntryRef::OnTableLoaded(const NameValue& requestedTableId,
                                      const NameValue& loadedTableId) {
  // The callback pins the reference while it runs; a reference already gone is not called.
  {
    ScopedLock hold(lock_);
    // An archive context redirected the reference since it asked: its table is another one,
    // requested anew.
    if (!(requestedTableId == tableId_)) return;
    // The handler may deliver the table under another id: asked for A and given B, later lookups
    // use B. A none id keeps A.
    if (!loadedTableId.IsNone()) tableId_ = loadedTableId;
    loadState_ = kTableLoaded;
    cachedEntry_.Release();
    // The record clears this link (under this lock) when it goes, so it is alive here.
    if (record_ != nullptr) record_->OnEntryTableLoaded();
  }
  Resolve();
}

NameValue TextTableEntryRef::GetTableId() const {
  ScopedLock hold(lock_);
  return tableId_;
}

WideString TextTableEntryRef::GetKey() const {
  ScopedLock hold(lock_);
  return key_;
}

void TextTableEntryRef::GetTableIdAndKey(NameValue* outTableId, WideString* outKey) const {
  ScopedLock hold(lock_);
  *outTableId = tableId_;
  *outKey = key_;
}

uint8 TextTableEntryRef::GetLoadState() const {
  ScopedLock hold(lock_);
  return loadState_;
}

void TextTableEntryRef::SetBackReferenceUnderLock(TextTableRecordLink* record) {
  ScopedLock hold(lock_);
  record_ = record;
}

void TextTableEntryRef::ApplyArchiveContext(const SerialRecord& record) {
  ScopedLock hold(lock_);
  UniqueId stored;
  SerializeGuid(record.EnterField(kTableContextField).Stream(), stored);
  uint8 context[16];
  const uint32 words[4] = {stored.a, stored.b, stored.c, stored.d};
  std::memcpy(context, words, sizeof(context));
  const NameValue before = tableId_;
  RedirectTextTableId(tableId_, context);
  if (tableId_ == before) return;
  cachedEntry_.Release();
  // A load asked for the table named before is not this reference's any more.
  if (loadState_ == kLoadRequested) loadState_ = kLoadNotRequested;
}

bool TextTableEntryRef::IsSameEntry(const TextTableEntryRef& a, const TextTableEntryRef& b) {
  if (&a == &b) return true;
  NameValue idA, idB;
  WideString keyA, keyB;
  a.GetTableIdAndKey(&idA, &keyA);
  b.GetTableIdAndKey(&idB, &keyB);
  return idA == idB && WideString::Equals(keyA, keyB, false);
}

int32 DispatchTextTableLoad(const NameValue& tableId, TextTableLoadedCallback& onLoaded) {
  // RequestLoadOnce returns quietly in these two cases; here they are checked errors, so a caller
  // tests CanRequestTextTableLoads first.
  KEEL_CHECK_MSG(LocalizationCultureManagerInitialized(),
                 "a string-table load is dispatched before the culture manager is initialised");
  TextTableLoadHandler* handler = GetTextTableLoadHandler();
  KEEL_CHECK_MSG(handler == nullptr || handler->IsReady(),
                 "a string-table load is dispatched to a handler that is not ready");
  return Dispatch(handler, tableId, onLoaded);
}

}  // namespace keel
