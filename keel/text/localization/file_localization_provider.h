// FileLocalizationProvider: localization data read from the table files of the localization
// directories, one folder per culture; and the scan that finds those folders.
#pragma once

#include "keel/base/lock.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/localization_provider.h"

namespace keel {

class FileLocalizationProvider final : public LocalizationProvider {
 public:
  static constexpr int32 kPriority = 0;

  int32 GetPriority() const override { return kPriority; }
  // The culture folders of the directories of the categories of flags: Tools, Application,
  // Core, then the additional paths.
  void AddAvailableCultureNames(uint8 flags, CultureNameSet& names) const override;
  // The cached native culture of Application and Core (file_localization_loading.cpp).
  bool GetNativeCultureName(LocalizationCategory category, WideString* out) const override;
  // The table files of the categories' directories: descriptors' native texts, then each
  // culture of the chain (file_localization_loading.cpp).
  void LoadLocalizationEntries(uint8 flags, const GrowableArray<WideString>& chain,
                               LocalizationEntryTable& nativeTable,
                               LocalizationEntryTable& localizedTable) const override;
  void LoadFilesForCultureChain(const GrowableArray<WideString>& descriptorDirectories,
                                const GrowableArray<WideString>& tableDirectories,
                                const GrowableArray<WideString>& nativeAsLocalizedDirectories,
                                uint8 flags, const GrowableArray<WideString>& chain,
                                LocalizationEntryTable& nativeTable,
                                LocalizationEntryTable& localizedTable) const;
  // The Application category's table directories: its localization directories, then the
  // content directory of each application localization path and announced content id.
  GrowableArray<WideString> CollectLocalizationTablePaths() const;

  // Ids of announced content, each once, in order of announcement; false when id was known.
  bool AddContentId(int32 id);
  GrowableArray<int32> GetContentIds() const;

 private:
  mutable Lock contentLock_;
  GrowableArray<int32> contentIds_;
};

// The culture names under the directories, in directory order: every sub-folder (except the
// first component of the alternate culture root) that holds the table file named after its
// directory, each name once ignoring case (the first spelling kept), and only the names the
// culture manager accepts.
GrowableArray<WideString> GetCultureNamesInDirectories(const GrowableArray<WideString>& directories);

}  // namespace keel
