// The file provider's loading: the directories of the categories a load takes, the native
// texts named by their descriptors, and the translation files of each culture of the chain.
#include "keel/base/check.h"
#include "keel/files/file_service.h"
#include "keel/strings/string_array.h"
#include "keel/text/localization/file_localization_provider.h"
#include "keel/text/localization/localization_constants.h"
#include "keel/text/localization/localization_content.h"
#include "keel/text/localization/localization_directories.h"
#include "keel/text/localization/localization_paths.h"
#include "keel/text/localization/localization_resource_files.h"
#include "keel/text/localization/localization_service.h"

namespace keel {
namespace {

bool ChainHolds(const GrowableArray<WideString>& chain, const WideString& name) {
  for (const WideString& culture : chain) {
    if (WideString::Equals(culture, name, true)) return true;
  }
  return false;
}

// The 7 is the length of kTableFileSuffix, written by hand here and in ConvertResourceName; a
// suffix of another length needs both changed.
WideString TableFileNameOf(const WideString& directory) {
  WideString name = LocalizationDirectoryBaseName(directory);
  name.AppendUnits(kTableFileSuffix, 7);
  return name;
}

// A descriptor's resource name is the table file name without its suffix; one given with the
// suffix is taken as it is.
WideString ConvertResourceName(const WideString& resourceName) {
  // The length test comes first, so a name shorter than the suffix never makes the index negative.
  // A name of 10 units has its units 3 to 9 compared. The comparison is exact, so a suffix in
  // another letter case does not count and the suffix is appended again.
  WideString name(resourceName);
  const int32 n = name.Len();
  const int32 suffix = 7;
  bool hasSuffix = n >= suffix;
  for (int32 i = 0; hasSuffix && i < suffix; ++i) hasSuffix = name.Chars()[n - suffix + i] == kTableFileSuffix[i];
  if (!hasSuffix) name.AppendUnits(kTableFileSuffix, suffix);
  return name;
}

bool DirectoryExists(const WideString& directory) {
  return FileService::Get()->HasDirectory(directory.Chars());
}

}  // namespace

bool FileLocalizationProvider::GetNativeCultureName(LocalizationCategory category,
                                                    WideString* out) const {
  // Tools is turned away before the cache is asked. On each false return, out is left as the
  // caller passed it.
  if (category == LocalizationCategory::kTools) return false;
  const WideString cached = GetCategoryNativeCulture(category);
  if (cached.Count() < 2) return false;
  *out = cached;
  return true;
}

// The ids are taken as a copy, so contentLock_ is not held while the paths are built. With two
// paths and ids 7 and 9, the content directories follow the application's own as path 1 with 7,
// path 1 with 9, path 2 with 7, path 2 with 9.
GrowableArray<WideString> FileLocalizationProvider::CollectLocalizationTablePaths() const {
  GrowableArray<WideString> out = GetApplicationLocalizationDirectories();
  const GrowableArray<int32> ids = GetContentIds();
  if (ids.Count() == 0) return out;
  GrowableArray<WideString> paths;
  GetApplicationLocalizationPaths(paths);
  for (const WideString& path : paths) {
    for (const int32 id : ids) out.Add(ContentLocalizationDirectory(path, id));
  }
  return out;
}

// The search and the add share one hold of the lock; with two separate holds, two threads
// announcing the same id could both add it.
bool FileLocalizationProvider::AddContentId(int32 id) {
  ScopedLock hold(contentLock_);
  for (const int32 known : contentIds_) {
    if (known == id) return false;
  }
  contentIds_.Add(id);
  return true;
}

// The copy is made under the lock, so callers can walk it while other threads announce ids.
GrowableArray<int32> FileLocalizationProvider::GetContentIds() const {
  ScopedLock hold(contentLock_);
  return contentIds_;
}

void FileLocalizationProvider::LoadLocalizationEntries(uint8 flags,
                                                       const GrowableArray<WideString>& chain,
                                                       LocalizationEntryTable& nativeTable,
                                                       LocalizationEntryTable& localizedTable) const {
  // Force takes the application tables even when the Application flag is not set, and it also
  // overrides the identity tracking mode.
  const bool force = (flags & kLocalizationLoadForceLocalizedApplication) != 0;
  GrowableArray<WideString> tableDirectories;
  GrowableArray<WideString> nativeAsLocalized;
  // While identity tracking is on and nothing is forced, the application directories go into a
  // list of their own, whatever the Application flag says. They stay out of tableDirectories, so
  // neither the chain's translations nor their descriptors are read from them; only the
  // application's native culture is.
  if (GetTextIdentityTrackingMode() != 0 && !force) {
    nativeAsLocalized = CollectLocalizationTablePaths();
  } else if ((flags & kLocalizationLoadApplication) != 0 || force) {
    AppendStringCopies(tableDirectories, CollectLocalizationTablePaths());
  }
  GrowableArray<WideString> heldBack;
  if ((flags & kLocalizationLoadTools) != 0) {
    AppendStringCopies(tableDirectories, GetToolsLocalizationDirectories());
    AppendStringCopies(tableDirectories, GetSecondaryToolsLocalizationDirectories());
    // Optional tools directories that are not to be loaded are remembered in heldBack, which no
    // translation is read from.
    AppendStringCopies(LoadsOptionalToolsLocalization() ? tableDirectories : heldBack,
                       GetOptionalToolsLocalizationDirectories());
  }
  if ((flags & kLocalizationLoadCore) != 0) {
    AppendStringCopies(tableDirectories, GetCoreLocalizationDirectories());
  }
  if ((flags & kLocalizationLoadAdditional) != 0) {
    GatherAdditionalLocalizationPaths(AdditionalLocalizationPathsCallbacks(), tableDirectories);
  }
  GrowableArray<WideString> descriptorDirectories;
  // Without the Native flag this list stays empty, and the descriptor pass of
  // LoadFilesForCultureChain does nothing.
  if ((flags & kLocalizationLoadNative) != 0) {
    // Held-back directories still give their native texts.
    AppendStringCopies(descriptorDirectories, tableDirectories);
    // A held-back directory that another category already listed is not added again, so its
    // descriptor is not read a second time on its account.
    for (const WideString& directory : heldBack) {
      if (!StringArrayContainsNoCase(descriptorDirectories, directory)) descriptorDirectories.Add(directory);
    }
  }
  LoadFilesForCultureChain(descriptorDirectories, tableDirectories, nativeAsLocalized, flags, chain,
                           nativeTable, localizedTable);
}

void FileLocalizationProvider::LoadFilesForCultureChain(
    const GrowableArray<WideString>& descriptorDirectories,
    const GrowableArray<WideString>& tableDirectories,
    const GrowableArray<WideString>& nativeAsLocalizedDirectories, uint8 flags,
    const GrowableArray<WideString>& chain, LocalizationEntryTable& nativeTable,
    LocalizationEntryTable& localizedTable) const {
  // The number handed on with each file falls as the provider's priority rises, and grows by one
  // per step along the chain. With priority 0, a chain of three cultures gets 0, 1 and 2.
  const int32 base = -GetPriority();
  for (const WideString& directory : descriptorDirectories) {
    if (!DirectoryExists(directory)) continue;
    LocalizationDescriptor descriptor;
    const WideString descriptorPath = LocalizationDescriptorPathOf(directory);
    // A missing or unreadable descriptor skips only this directory; the rest are still read.
    if (!FileService::Get()->HasFile(descriptorPath.Chars()) ||
        !LoadLocalizationDescriptorFile(descriptor, descriptorPath)) {
      continue;
    }
    // A native culture that the chain holds, in any letter case, adds nothing to nativeTable.
    // Where the directory is also in tableDirectories, the chain loop below reads that culture
    // into localizedTable instead.
    if (descriptor.nativeCulture.IsEmpty() || ChainHolds(chain, descriptor.nativeCulture)) continue;
    const WideString fileName = descriptor.resourceName.IsEmpty() ? TableFileNameOf(directory)
                                                                  : ConvertResourceName(descriptor.resourceName);
    LoadCultureResourceFiles(nativeTable, directory, descriptor.nativeCulture, fileName, base);
  }
  const bool force = (flags & kLocalizationLoadForceLocalizedApplication) != 0;
  // This repeats the condition under which LoadLocalizationEntries fills the list; keep the two in
  // step.
  if (GetTextIdentityTrackingMode() != 0 && !force && nativeAsLocalizedDirectories.Count() > 0) {
    const WideString culture = GetApplicationNativeCulture(false);
    if (culture.Count() >= 2) {
      for (const WideString& directory : nativeAsLocalizedDirectories) {
        if (!DirectoryExists(directory)) continue;
        // Native texts land in localizedTable here, with the same number as the first culture of
        // the chain.
        LoadCultureResourceFiles(localizedTable, directory, culture, TableFileNameOf(directory), base);
      }
    }
  }
  // Cultures are the outer loop, so each directory is read for chain[0] before any is read for
  // chain[1]; within one culture the order of tableDirectories holds.
  for (int32 j = 0; j < chain.Count(); ++j) {
    for (const WideString& directory : tableDirectories) {
      if (!DirectoryExists(directory)) continue;
      LoadCultureResourceFiles(localizedTable, directory, chain[j], TableFileNameOf(directory), j + base);
    }
  }
}

}  // namespace keel
