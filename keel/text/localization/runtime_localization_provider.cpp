// The runtime provider's culture counts.
#include "keel/text/localization/runtime_localization_provider.h"

namespace keel {
namespace {

void AddCategory(const CultureNameCounts& counts, CultureNameSet& names) {
  for (const auto& pair : counts.native) AddCultureName(names, WideString(pair.key));
  for (const auto& pair : counts.localized) AddCultureName(names, WideString(pair.key));
}

}  // namespace

void AddCountedCultureNames(const CultureNameCounts (&counts)[kLocalizationCategoryCount],
                            uint8 flags, CultureNameSet& names) {
  if ((flags & kLocalizationLoadTools) != 0) {
    AddCategory(counts[static_cast<int32>(LocalizationCategory::kTools)], names);
  }
  if ((flags & kLocalizationLoadApplication) != 0) {
    AddCategory(counts[static_cast<int32>(LocalizationCategory::kApplication)], names);
  }
  if ((flags & kLocalizationLoadCore) != 0) {
    AddCategory(counts[static_cast<int32>(LocalizationCategory::kCore)], names);
  }
}

void RuntimeLocalizationProvider::AddAvailableCultureNames(uint8 flags,
                                                           CultureNameSet& names) const {
  ScopedLock hold(lock_);
  AddCountedCultureNames(cultureCounts_, flags, names);
}

void RuntimeLocalizationProvider::CountCulture(LocalizationCategory category, bool native,
                                               const WideString& cultureName, int32 delta) {
  ScopedLock hold(lock_);
  CultureNameCounts& counts = cultureCounts_[static_cast<int32>(category)];
  auto& map = native ? counts.native : counts.localized;
  int32* count = map.FindOrInsert(cultureName, 0);
  *count += delta;
  if (*count <= 0) map.Remove(cultureName);
}

}  // namespace keel
