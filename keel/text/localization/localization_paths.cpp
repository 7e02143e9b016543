// Localization paths from configuration and the cached native cultures of the categories.
#include "keel/text/localization/localization_paths.h"

#include <mutex>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/lock.h"
#include "keel/config/ini_store.h"
#include "keel/files/file_service.h"
#include "keel/platform/file_path.h"
#include "keel/strings/string_array.h"
#include "keel/text/localization/localization_constants.h"
#include "keel/text/localization/localization_directories.h"
#include "keel/text/localization/localization_resource_files.h"
#include "keel/text/localization/localization_service.h"

namespace keel {
namespace {

constexpr int32 kMainConfigFile = 0;
constexpr int32 kApplicationConfigFile = 1;
constexpr int32 kToolConfigFile = 9;

// One category's cached native culture; its lock makes a first use on two threads read the
// descriptor once.
struct NativeCultureCache {
  Lock lock;
  WideString name;
  bool valid = false;
};

NativeCultureCache& ApplicationCache() {
  static NativeCultureCache cache;
  return cache;
}

NativeCultureCache& CoreCache() {
  static NativeCultureCache cache;
  return cache;
}

// The directories come as a function so that the list is worked out only when a read is due. The
// lock is held during the read, and the name is copied out before it is released.
WideString ReadCache(NativeCultureCache& cache, bool refresh,
                     GrowableArray<WideString> (*directories)()) {
  ScopedLock lock(cache.lock);
  if (!cache.valid || refresh) {
    cache.name = ReadFirstDirectoryDescriptor(directories());
    // Set even when the name came back empty: finding no descriptor is cached too, and is not
    // tried again until a refresh or an invalidation.
    cache.valid = true;
  }
  return cache.name;
}

// Only marks the name as stale; the next ReadCache reads the descriptors again, and nothing is
// read here.
void Invalidate(NativeCultureCache& cache) {
  ScopedLock lock(cache.lock);
  cache.valid = false;
}

// The spelling of the folder name below directory, matched ignoring case as the scan of the
// culture folders matches it: the name itself when that folder exists, else the first folder
// whose name equals it ignoring case, else the name as it is.
WideString FolderSpelling(const WideString& directory, const WideString& name) {
  FileService* files = FileService::Get();
  WideString exact(directory);
  exact.AppendPath(name);
  // The exact spelling is tried first, which saves the scan in the usual case. For the name
  // \"de-DE\" and a folder \"de-de\", where the file system tells them apart, the scan below
  // returns \"de-de\".
  if (files->HasDirectory(exact.Chars())) return name;
  WideString found;
  // Returning true goes on to the next entry and false ends the visit, so the first match is the
  // one kept.
  auto visit = [&](const char16* path, bool isDirectory) {
    if (!isDirectory) return true;
    WideString leaf(PathFileNamePart(path));
    if (!WideString::Equals(leaf, name, true)) return true;
    found = std::move(leaf);
    return false;
  };
  files->VisitDirectory(directory.Chars(), EntryCallable(visit));
  return found.IsEmpty() ? name : found;
}

void Release(NativeCultureCache& cache) {
  ScopedLock lock(cache.lock);
  cache.valid = false;
  cache.name.Clear();
}

// The values are read into a local array and then moved to the end of out, so calls for several
// files add up. GlobalConfigStore is used without a test; the caller must have made it.
void AppendConfigValues(GrowableArray<WideString>& out, const char16* key, int32 file) {
  if (GlobalIniFileNames[file].IsEmpty()) return;
  GrowableArray<WideString> values;
  GlobalConfigStore->GetArray(kLocalizationSettingsSection, key, &values, GlobalIniFileNames[file]);
  for (WideString& value : values) out.Add(std::move(value));
}

}  // namespace

const GrowableArray<WideString>& GetLocalizationExclusionList() {
  // Filled once the configuration is ready; a program without configuration excludes nothing
  // and asks again next time.
  static GrowableArray<WideString> list;
  static std::once_flag filled;
  // This test must stay ahead of call_once: otherwise an early call would use up the flag and
  // leave the list empty for good.
  if (GlobalConfigStore == nullptr) {
    static const GrowableArray<WideString> none;
    return none;
  }
  // Filled once and not changed afterwards, so the returned reference can be read without a lock.
  // Later changes of the configuration or of the tracking mode are not picked up.
  std::call_once(filled, [] {
    AppendConfigValues(list, kExcludedTablesKey, kMainConfigFile);
    if (GetTextIdentityTrackingMode() != 0) AppendConfigValues(list, kExcludedTablesKey, kToolConfigFile);
    AppendConfigValues(list, kExcludedTablesKey, kApplicationConfigFile);
  });
  return list;
}

void GetApplicationLocalizationPaths(GrowableArray<WideString>& out) {
  out.Reset();
  if (GlobalConfigStore == nullptr) return;
  GlobalConfigStore->GetArray(kLocalizationSettingsSection, kApplicationLocalizationPathsKey, &out,
                              GlobalIniFileNames[kApplicationConfigFile]);
  const GrowableArray<WideString>& excluded = GetLocalizationExclusionList();
  if (excluded.Count() == 0 || out.Count() == 0) return;
  // Packs the kept paths to the front in their order. With A, B, C and B excluded, A stays, C
  // moves to slot 1 and kept ends at 2, which becomes the count. The index test avoids moving an
  // element onto itself.
  int32 kept = 0;
  for (int32 i = 0; i < out.Count(); ++i) {
    if (StringArrayContainsNoCase(excluded, out[i])) continue;
    if (kept != i) out[kept] = std::move(out[i]);
    ++kept;
  }
  out.SetCount(kept, false);
}

// Trailing separators are dropped first, so \"loc/tools/\" gives \"tools\". A path of separators
// alone gives the empty name.
WideString LocalizationDirectoryBaseName(const WideString& directory) {
  const char16* chars = directory.Chars();
  int32 end = directory.Len();
  while (end > 0 && (chars[end - 1] == '/' || chars[end - 1] == '\\')) --end;
  int32 start = end;
  while (start > 0 && chars[start - 1] != '/' && chars[start - 1] != '\\') --start;
  int32 stop = end;
  // Cuts at the last dot only: \"a.b.c\" gives \"a.b\". The loop stops above start, so a leading
  // dot is part of the name and \".x\" stays whole. Folder names are cut in the same way.
  for (int32 i = end - 1; i > start; --i) {
    if (chars[i] == '.') {
      stop = i;
      break;
    }
  }
  WideString name;
  name.AppendUnits(chars + start, stop - start);
  return name;
}

// The descriptor is named after its own directory: for \"loc/tools/\" it is the file \"tools\"
// plus the suffix inside that directory.
WideString LocalizationDescriptorPathOf(const WideString& directory) {
  WideString name = LocalizationDirectoryBaseName(directory);
  // The 8 is the number of units taken from the suffix and must change with it.
  name.AppendUnits(kDescriptorFileSuffix, 8);
  WideString path(directory);
  path.AppendPath(name);
  return path;
}

// The first descriptor that loads decides, even if its native culture is empty. Missing
// directories, and those whose descriptor is absent or fails to load, are passed over.
WideString ReadFirstDirectoryDescriptor(const GrowableArray<WideString>& directories) {
  for (const WideString& directory : directories) {
    if (!FileService::Get()->HasDirectory(directory.Chars())) continue;
    LocalizationDescriptor descriptor;
    const WideString path = LocalizationDescriptorPathOf(directory);
    if (FileService::Get()->HasFile(path.Chars()) && LoadLocalizationDescriptorFile(descriptor, path)) {
      return descriptor.nativeCulture;
    }
  }
  return WideString();
}

WideString GetApplicationNativeCulture(bool refresh) {
  return ReadCache(ApplicationCache(), refresh, &GetApplicationLocalizationDirectories);
}

WideString GetCoreNativeCulture(bool refresh) {
  return ReadCache(CoreCache(), refresh, &GetCoreLocalizationDirectories);
}

WideString GetCategoryNativeCulture(LocalizationCategory category) {
  switch (category) {
    case LocalizationCategory::kApplication:
      return GetApplicationNativeCulture(false);
    case LocalizationCategory::kCore:
      return GetCoreNativeCulture(false);
    case LocalizationCategory::kTools:
      return WideString();
  }
  // Reached only by a value outside the enum, since each named category returns above.
  KEEL_CHECKF(false, "unknown localization category %d", static_cast<int32>(category));
  return WideString();
}

void InvalidateApplicationNativeCulture() { Invalidate(ApplicationCache()); }
void InvalidateCoreNativeCulture() { Invalidate(CoreCache()); }
void ReleaseApplicationNativeCultureCache() { Release(ApplicationCache()); }
void ReleaseCoreNativeCultureCache() { Release(CoreCache()); }

void LoadCultureResourceFiles(LocalizationEntryTable& table, const WideString& directory,
                              const WideString& cultureName, const WideString& fileName,
                              int32 priority) {
  const GrowableArray<WideString>& excluded = GetLocalizationExclusionList();
  // The file's base name is compared, ignoring case: an exclusion of \"game\" skips
  // \"Game.ktexts\" in every culture.
  if (excluded.Count() != 0 &&
      StringArrayContainsNoCase(excluded, LocalizationDirectoryBaseName(fileName))) {
    return;
  }
  // The culture's folder may be spelt in another letter case than the culture's name, as the
  // available cultures are found (a name that is not plain is refused before any look-up).
  const bool plainCulture = IsPlainPathComponent(cultureName);
  WideString path(directory);
  if (!AppendPlainPathComponent(path, plainCulture ? FolderSpelling(directory, cultureName) : cultureName,
                                u"culture") ||
      !AppendPlainPathComponent(path, fileName, u"table file")) {
    return;
  }
  // A culture without a file here is common: skipped without the open's message.
  if (FileService::Get()->HasFile(path.Chars())) LoadLocalizationTableFile(table, path, priority);
  // The same file below the alternate root is loaded as well, not instead. It must come second: on
  // equal priorities the entry table keeps the text added first.
  WideString alternate(directory);
  alternate.AppendPath(kAlternateCultureRoot);
  alternate.AppendPath(FolderSpelling(alternate, cultureName));
  alternate.AppendPath(fileName);
  if (FileService::Get()->HasFile(alternate.Chars())) {
    LoadLocalizationTableFile(table, alternate, priority);
  }
}

WideString GetProvidersNativeCultureName(LocalizationCategory category) {
  WideString out;
  for (const CountedRef<LocalizationProvider>& provider : GetLocalizationService()->GetProviders()) {
    KEEL_CHECK_MSG(!provider.IsEmpty(), "a null localization provider");
    // Providers are asked in their list order and the first to answer true ends the search; if
    // none does, the name stays as the providers left it.
    if (provider->GetNativeCultureName(category, &out)) break;
  }
  return out;
}

}  // namespace keel
