// Where localization data lies besides the directory lists: the exclusion list and the
// application's localization paths from configuration, the native culture of each category
// read from the descriptor of its first directory (cached), and the loading of one culture's
// resource files of a directory.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/localization_entry_table.h"
#include "keel/text/localization/localization_provider.h"

namespace keel {

// The configuration of localization: section [Localization] of the configuration files.
inline constexpr const char16* kLocalizationSettingsSection = u"Localization";
inline constexpr const char16* kExcludedTablesKey = u"ExcludedTables";
// The application's localization paths (of its ApplicationConfigFile), each a path below
// <content base>/localization/ followed by a content id.
inline constexpr const char16* kApplicationLocalizationPathsKey = u"LocalizationPaths";
// The culture of the native texts when nothing better is known.
inline constexpr const char16* kFallbackNativeCulture = u"en";

// The table files whose base names (ignoring case) are not loaded: the ExcludedTables values of
// the main file, of the tool file while texts track their identities, then of the application
// file. Read once, on the first call (the configuration store must be ready: a checked error
// otherwise); later changes of the configuration are not seen.
const GrowableArray<WideString>& GetLocalizationExclusionList();

// The LocalizationPaths values of the application file without those the exclusion list holds.
void GetApplicationLocalizationPaths(GrowableArray<WideString>& out);

// The last component of a directory path (a trailing '/' ignored), without its extension.
WideString LocalizationDirectoryBaseName(const WideString& directory);
// <directory>/<its base name>.locdesc.
WideString LocalizationDescriptorPathOf(const WideString& directory);

// The native culture of the descriptor of the first directory that exists and whose descriptor
// loads (possibly empty); empty when none does.
WideString ReadFirstDirectoryDescriptor(const GrowableArray<WideString>& directories);

// The cached native culture of the category's directories, read first when the cache is not
// valid or refresh is set; Tools has none. Safe on any thread.
WideString GetApplicationNativeCulture(bool refresh);
WideString GetCoreNativeCulture(bool refresh);
WideString GetCategoryNativeCulture(LocalizationCategory category);
// The next query reads the descriptor again.
void InvalidateApplicationNativeCulture();
void InvalidateCoreNativeCulture();
// Exit-time release of the cached names.
void ReleaseApplicationNativeCultureCache();
void ReleaseCoreNativeCultureCache();

// Loads <directory>/<culture>/<fileName>, then the same under the alternate culture root when
// that file exists, both with priority; nothing when the exclusion list holds fileName's base
// name, or when the culture or the file name is not one plain path component (warned).
void LoadCultureResourceFiles(LocalizationEntryTable& table, const WideString& directory,
                              const WideString& cultureName, const WideString& fileName,
                              int32 priority);

// The first answer of the providers, highest priority first; empty when none knows.
WideString GetProvidersNativeCultureName(LocalizationCategory category);

}  // namespace keel
