// FileLocalizationProvider: localization data read from the table files of the localization
// directories, one folder per culture; and the scan that finds those folders.
#pragma once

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
};

// The culture names under the directories, in directory order: every sub-folder (except the
// first component of the alternate culture root) that holds the table file named after its
// directory, each name once ignoring case (the first spelling kept), and only the names the
// culture manager accepts.
GrowableArray<WideString> GetCultureNamesInDirectories(const GrowableArray<WideString>& directories);

}  // namespace keel
