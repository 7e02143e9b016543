// TextTableLoadHandler: the outside loader of string tables that the host installs; the
// library asks it whether loads may be requested, hands it load requests and table-id
// rewrites, and asks it whether a registered table may be replaced.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/callbacks/callback.h"

namespace keel {

struct TextTableLoadRequest {
  NameValue tableId;
};

// Called with the requested and the loaded table id when a requested load has finished.
using TextTableLoadedCallback = Callback<void(const NameValue& requested, const NameValue& loaded)>;

class TextTableLoadHandler {
 public:
  virtual ~TextTableLoadHandler() = default;
  // Whether loads may be requested now.
  virtual bool IsReady() const = 0;
  // Starts loading the table and later calls onLoaded (when it is bound); the request's id.
  virtual int32 RequestLoad(const TextTableLoadRequest& request, TextTableLoadedCallback& onLoaded) = 0;
  // Loads the table before it returns.
  virtual void LoadNow(const NameValue& tableId) = 0;
  virtual void RedirectTableId(NameValue& tableId) = 0;
  virtual void RedirectTableIdInContext(NameValue& tableId, const uint8 (&context)[16]) = 0;
  virtual bool IsTableKnown(NameValue tableId) const = 0;
  virtual bool IsLoaded(const void* object) const = 0;
  // Whether a registered table of this owner may be replaced by another under its id.
  virtual bool AllowsReplacing(void* owner) const = 0;
};

// The handler must outlive its installation; null removes it.
void SetTextTableLoadHandler(TextTableLoadHandler* handler);
TextTableLoadHandler* GetTextTableLoadHandler();

// Whether loads may be requested: the culture manager is initialised and no handler is
// installed or it is ready.
bool CanRequestTextTableLoads();
// Asks the handler to load the table (nothing without a handler); nothing either when loads
// may not be requested now.
void RequestTextTableLoad(const NameValue& tableId);
// Loads the table at once through the handler (nothing without one). An uninitialised
// culture manager or a handler that is not ready is a checked error: callers test first.
void LoadTextTableNow(const NameValue& tableId);
// The handler's rewrite of the id for an archive context; nothing without a handler.
void RedirectTextTableId(NameValue& tableId, const uint8 (&context)[16]);
// false without a handler; else its answers.
bool AskTextTableLoadHandlerAboutTable(NameValue tableId);
bool AskTextTableLoadHandlerAboutObject(const void* object);

// The redirects of table ids and of keys within a table, filled at start (configuration or the
// host) before texts refer to tables. One step each: no chains.
void AddTextTableIdRedirect(const NameValue& from, const NameValue& to);
void AddTextTableKeyRedirect(const NameValue& tableId, const WideString& from, const WideString& to);
void ClearTextTableRedirects();
// The id through its redirect, then a load request when loads may be requested now.
void RedirectTextTableId(NameValue& tableId);
// RedirectTextTableId, then the key through the redirects of the (redirected) table.
void RedirectTextTableIdAndKey(NameValue& tableId, WideString& key);
// The key redirect alone.
void RedirectTextTableKey(const NameValue& tableId, WideString& key);
// What a new text-table reference applies: the id redirect, the handler's rewrite when loads
// may be requested now, then the key redirect of the resulting id.
void ApplyTextTableRedirects(NameValue& tableId, WideString& key);

}  // namespace keel
