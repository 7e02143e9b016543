// The culture names of a run-time entry's translations.
#include "keel/text/localization/localization_entry_fields.h"

#include "keel/strings/string_array.h"

namespace keel {

GrowableArray<WideString> LocalizationEntryFields::GetLocalizedCultureNames() const {
  GrowableArray<WideString> names;
  names.ReserveAtLeast(localizedStrings_.Count());
  for (const auto& pair : localizedStrings_) names.Add(pair.key);
  IntroSortStrings(names.Data(), names.Count());
  return names;
}

}  // namespace keel
