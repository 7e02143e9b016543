// Content announcements: the broadcast, the content directories, and the service's handler,
// which loads the new content's translations for the current language.
#include "keel/text/localization/localization_content.h"

#include <mutex>

#include "keel/base/check.h"
#include "keel/base/lock.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/platform/base_directory.h"
#include "keel/text/localization/file_localization_provider.h"
#include "keel/text/localization/localization_constants.h"
#include "keel/text/localization/localization_culture_link.h"
#include "keel/text/localization/localization_paths.h"
#include "keel/text/localization/localization_service.h"

namespace keel {
namespace {

// Turns the announcement of new content into loaded translations. A source broadcasts through the
// callback list, the bound function passes it to the service, and the service asks for the
// content's id, builds one directory per application localization path and loads the tables found
// there for the current language chain. Providers of higher priority may then adjust the result or
// demand a full reload. The content base directory is shared state behind a lock, with a default
// used while no override is set.
Lock& ContentBaseLock() {
  static Lock lock;
  return lock;
}

// Read and written only with ContentBaseLock held. An empty string means there is no override.
WideString& ContentBaseOverride() {
  static WideString directory;
  return directory;
}

void OnContentAdded(LocalizationContentSource& source, uint64 context0, uint64 context1) {
  GetLocalizationService()->OnLocalizationContentAdded(source, context0, context1);
}

}  // namespace

LocalizationContentAddedList& LocalizationContentAddedCallbacks() {
  static LocalizationContentAddedList callbacks;
  return callbacks;
}

// May be called repeatedly: the handler is added once, as a second one would load each announced
// content twice.
void BindLocalizationServiceToContentAdded() {
  static std::once_flag bound;
  std::call_once(bound, [] {
    KEEL_CHECK_MSG(GetLocalizationService() != nullptr, "no localization service");
    LocalizationContentAddedCallbacks().Add(
        LocalizationContentAddedList::CallbackType::BindFunction(&OnContentAdded));
  });
}

// Null and an empty string both return to the default directory.
void SetContentBaseDirectory(const WideString* directory) {
  ScopedLock hold(ContentBaseLock());
  ContentBaseOverride() = directory != nullptr ? *directory : WideString();
}

// Returns a copy, so a later change of the override cannot affect the caller. An override is given
// back exactly as it was set; the default ends in a slash.
WideString GetContentBaseDirectory() {
  {
    ScopedLock hold(ContentBaseLock());
    if (!ContentBaseOverride().IsEmpty()) return ContentBaseOverride();
  }
  WideString directory(GetBaseDirectory());
  directory.AppendPath(kContentBaseSubdirectory);
  directory.AppendChar(u'/');
  return directory;
}

// The path app/text with id 42 gives app/text/42.
WideString FormatContentLocalizationPath(const WideString& path, int32 id) {
  WideString out(path);
  out.AppendChar(u'/');
  out.AppendInt(id);
  return out;
}

// With the base /data/content/, the path app/text and id 42, this is
// /data/content/localization/app/text/42.
WideString ContentLocalizationDirectory(const WideString& path, int32 id) {
  WideString directory = GetContentBaseDirectory();
  directory.AppendPath(kContentLocalizationSubdirectory);
  directory.AppendPath(FormatContentLocalizationPath(path, id));
  return directory;
}

void LocalizationService::OnLocalizationContentAdded(LocalizationContentSource& source,
                                                     uint64 context0, uint64 context1) {
  const int32 id = source.GetContentId(kLocalizationContentPurpose, context0, context1);
  // Ids 0 and -1 stand for no usable id, and a source without content has nothing to load.
  if (id == 0 || id == -1 || !source.HasContent()) return;
  KEEL_CHECK_MSG(!fileProvider_.IsEmpty(), "no file localization provider");
  // The id is recorded before the check for initialization below, so content announced early is
  // still known to the file provider though nothing is loaded yet.
  fileProvider_->AddContentId(id);
  KEEL_LOG(LocalizationLog, kLogLevelVerbose, u"Content %d (%ls) may bring translations", id,
           source.GetName().Chars());
  if (GetInitialized() == 0) return;

  GrowableArray<WideString> paths;
  GetApplicationLocalizationPaths(paths);
  GrowableArray<WideString> directories;
  for (const WideString& path : paths) {
    directories.Add(ContentLocalizationDirectory(path, id));
    KEEL_LOG(LocalizationLog, kLogLevelVerbose, u"Looking for translations of content %d in %ls", id,
             directories[directories.Count() - 1].Chars());
  }
  const GrowableArray<WideString> chain = LocalizationCurrentLanguageChain();
  LocalizationEntryTable native;
  LocalizationEntryTable localized;
  fileProvider_->LoadFilesForCultureChain(GrowableArray<WideString>(), directories,
                                          GrowableArray<WideString>(), kLocalizationLoadApplication,
                                          chain, native, localized);

  // Providers above the file provider keep their texts for these identities, or ask for a
  // full load.
  GrowableArray<TextIdentity> identities;
  // The identities are copied out first because QueryIdentity is handed the localized table and
  // may change it, which must not happen while that table is being walked.
  identities.ReserveAtLeast(localized.Count());
  for (const auto& pair : localized) identities.Add(pair.key);
  bool reload = false;
  for (const CountedRef<LocalizationProvider>& provider : GetProviders()) {
    KEEL_CHECK_MSG(!provider.IsEmpty(), "a null localization provider");
    // Equal priority is skipped too, which also leaves out the file provider itself.
    if (provider->GetPriority() <= fileProvider_->GetPriority()) continue;
    for (const TextIdentity& identity : identities) {
      if (provider->QueryIdentity(kLocalizationLoadApplication, chain, identity, native, localized) ==
          kLocalizationQueryNeedsReload) {
        reload = true;
        break;
      }
    }
    // One request is enough, so the remaining providers are not asked.
    if (reload) break;
  }
  if (reload) {
    KEEL_LOG(LocalizationLog, kLogLevelVerbose,
             u"Content %d: a localization provider asks for a full load", id);
    // The tables gathered so far are dropped; the full load fills its own and advances the
    // revision.
    ReloadForCurrentCulture();
    return;
  }
  KEEL_LOG(LocalizationLog, kLogLevelVerbose, u"Content %d brings %d translated texts", id,
           localized.Count());
  ApplyLocalizationTable(localized, true);
}

}  // namespace keel
