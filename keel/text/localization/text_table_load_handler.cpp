// The installed table-load handler and the redirects of table ids and keys.
#include "keel/text/localization/text_table_load_handler.h"

#include <atomic>

#include "keel/base/check.h"
#include "keel/base/lock.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/text/localization/localization_culture_link.h"

namespace keel {
namespace {

// Keeps the installed table loader and the redirects of table ids and keys, and passes load,
// rewrite and lookup questions on to that loader. The loader sits in an atomic pointer that any
// thread may read; the two redirect maps share one lock, which is left before the loader is
// called. For a new reference the id is redirected first, then perhaps rewritten by the loader,
// and only the id that results selects the key redirects.
std::atomic<TextTableLoadHandler*> installedHandler{nullptr};

struct Redirects {
  Lock lock;
  HashMap<NameValue, NameValue> tableIds;
  HashMap<NameValue, HashMap<WideString, WideString, WideStringExactRules>> keys;
};

Redirects& TheRedirects() {
  static Redirects redirects;
  return redirects;
}

}  // namespace

// Ownership stays with the caller, and a replaced handler is not destroyed. The release store
// pairs with the acquire load in the getter, so a thread that reads the pointer also sees the
// handler as it was when installed.
void SetTextTableLoadHandler(TextTableLoadHandler* handler) {
  installedHandler.store(handler, std::memory_order_release);
}

TextTableLoadHandler* GetTextTableLoadHandler() {
  return installedHandler.load(std::memory_order_acquire);
}

bool CanRequestTextTableLoads() {
  if (!LocalizationCultureManagerInitialized()) return false;
  const TextTableLoadHandler* handler = GetTextTableLoadHandler();
  // No handler counts as able to load, because a dispatched request then completes at once.
  return handler == nullptr || handler->IsReady();
}

void RequestTextTableLoad(const NameValue& tableId) {
  // Readiness is asked once: a handler that turns unready after a second question would
  // otherwise end the process.
  if (!CanRequestTextTableLoads()) return;
  TextTableLoadHandler* handler = GetTextTableLoadHandler();
  if (handler == nullptr) return;
  TextTableLoadedCallback none;
  handler->RequestLoad(TextTableLoadRequest{tableId}, none);
}

void LoadTextTableNow(const NameValue& tableId) {
  // Checked ahead of the handler, so it fails even when none is installed and nothing would be
  // loaded.
  KEEL_CHECK_MSG(LocalizationCultureManagerInitialized(),
                 "a string table is loaded before the culture manager is initialised");
  TextTableLoadHandler* handler = GetTextTableLoadHandler();
  if (handler == nullptr) return;
  KEEL_CHECK_MSG(handler->IsReady(), "a string table is loaded through a handler that is not ready");
  handler->LoadNow(tableId);
}

void RedirectTextTableId(NameValue& tableId, const uint8 (&context)[16]) {
  TextTableLoadHandler* handler = GetTextTableLoadHandler();
  if (handler == nullptr) return;
  uint8 copy[16];
  for (int32 i = 0; i < 16; ++i) copy[i] = context[i];
  handler->RedirectTableIdInContext(tableId, copy);
}

bool AskTextTableLoadHandlerAboutTable(NameValue tableId) {
  const TextTableLoadHandler* handler = GetTextTableLoadHandler();
  return handler != nullptr && handler->IsTableKnown(tableId);
}

bool AskTextTableLoadHandlerAboutObject(const void* object) {
  const TextTableLoadHandler* handler = GetTextTableLoadHandler();
  return handler != nullptr && object != nullptr && handler->IsLoaded(object);
}

void AddTextTableIdRedirect(const NameValue& from, const NameValue& to) {
  Redirects& redirects = TheRedirects();
  ScopedLock hold(redirects.lock);
  redirects.tableIds.Add(from, to);
}

void AddTextTableKeyRedirect(const NameValue& tableId, const WideString& from,
                             const WideString& to) {
  Redirects& redirects = TheRedirects();
  ScopedLock hold(redirects.lock);
  // The key belongs under the id the table has after redirection: with A sent to B and no rewrite
  // by the handler, a key redirect stored under A is not found when a text names A.
  redirects.keys.FindOrInsert(tableId)->Add(from, to);
}

void ClearTextTableRedirects() {
  Redirects& redirects = TheRedirects();
  ScopedLock hold(redirects.lock);
  redirects.tableIds.Clear();
  redirects.keys.Clear();
}

namespace {

void RedirectIdOnly(NameValue& tableId) {
  Redirects& redirects = TheRedirects();
  ScopedLock hold(redirects.lock);
  // A single lookup: with A to B and B to C stored, A becomes B. The value is copied while the
  // lock still protects the map's storage.
  if (const NameValue* to = redirects.tableIds.Find(tableId)) tableId = *to;
}

}  // namespace

void RedirectTextTableKey(const NameValue& tableId, WideString& key) {
  Redirects& redirects = TheRedirects();
  ScopedLock hold(redirects.lock);
  if (redirects.keys.IsEmpty()) return;
  const auto* keys = redirects.keys.Find(tableId);
  if (keys == nullptr) return;
  if (const WideString* to = keys->Find(key)) key = *to;
}

void RedirectTextTableId(NameValue& tableId) {
  RedirectIdOnly(tableId);
  RequestTextTableLoad(tableId);
}

void RedirectTextTableIdAndKey(NameValue& tableId, WideString& key) {
  RedirectTextTableId(tableId);
  RedirectTextTableKey(tableId, key);
}

void ApplyTextTableRedirects(NameValue& tableId, WideString& key) {
  RedirectIdOnly(tableId);
  if (CanRequestTextTableLoads()) {
    // The handler only rewrites the id here; no load is requested, since the reference's Start
    // decides about loading.
    if (TextTableLoadHandler* handler = GetTextTableLoadHandler()) handler->RedirectTableId(tableId);
  }
  RedirectTextTableKey(tableId, key);
}

}  // namespace keel
