// RuntimeLocalizationProvider: localization entries registered while the program runs, which
// take precedence over the table files; it counts the cultures of its entries per category.
#pragma once

#include "keel/base/lock.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/localization_provider.h"

namespace keel {

// Per category, the native and the localized culture names of the registered entries, each
// with the number of entries that use it.
struct CultureNameCounts {
  HashMap<WideString, int32, WideStringNoCaseRules> native;
  HashMap<WideString, int32, WideStringNoCaseRules> localized;
};

class RuntimeLocalizationProvider final : public LocalizationProvider {
 public:
  static constexpr int32 kPriority = 1000;

  int32 GetPriority() const override { return kPriority; }
  void AddAvailableCultureNames(uint8 flags, CultureNameSet& names) const override;

  // Counts one more (delta 1) or one fewer (-1) entry of the culture; a count that reaches 0
  // removes the name.
  void CountCulture(LocalizationCategory category, bool native, const WideString& cultureName,
                    int32 delta);

 private:
  mutable Lock lock_;
  CultureNameCounts cultureCounts_[kLocalizationCategoryCount];
};

// Adds, for Tools, Application and Core in that order when their bit is set, every native and
// then every localized name counted for the category.
void AddCountedCultureNames(const CultureNameCounts (&counts)[kLocalizationCategoryCount],
                            uint8 flags, CultureNameSet& names);

}  // namespace keel
