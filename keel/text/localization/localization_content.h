// Localization data that arrives with content: the sources that announce it, the broadcast
// the service listens to, and where the translations of a piece of content lie.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/strings/wide_string.h"

namespace keel {

// An outside object that announces content (a package, a plug-in) which may bring
// translations of the application's texts.
class LocalizationContentSource {
 public:
  virtual ~LocalizationContentSource() = default;
  virtual const WideString& GetName() const = 0;
  // The id of the content for purpose (kLocalizationContentPurpose here); the two context
  // values are those of the announcement, passed on unchanged. 0 and -1 mean no content.
  virtual int32 GetContentId(const char16* purpose, uint64 context0, uint64 context1) const = 0;
  virtual bool HasContent() const = 0;
};

inline constexpr const char16* kLocalizationContentPurpose = u"Localization";

// Announcements of new content: broadcast with the source and two context values. Added to
// and broadcast on one thread at a time.
using LocalizationContentAddedList =
    CallbackList<void(LocalizationContentSource&, uint64 context0, uint64 context1)>;
LocalizationContentAddedList& LocalizationContentAddedCallbacks();
// Once at start-up: every announcement reaches LocalizationService::OnLocalizationContentAdded.
void BindLocalizationServiceToContentAdded();

// <base>/content/, <base> being the executable's directory, unless a directory was set.
WideString GetContentBaseDirectory();
// Replaces the content base directory (tests and hosts); null goes back to the default.
void SetContentBaseDirectory(const WideString* directory);
// "<path>/<id>".
WideString FormatContentLocalizationPath(const WideString& path, int32 id);
// <content base>/localization/<path>/<id>: the translations of one piece of content.
WideString ContentLocalizationDirectory(const WideString& path, int32 id);

}  // namespace keel
