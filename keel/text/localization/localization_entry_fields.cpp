// The translations and the native culture of a run-time entry.
#include "keel/text/localization/localization_entry_fields.h"

#include "keel/base/check.h"
#include "keel/strings/string_array.h"
#include "keel/text/localization/localization_paths.h"

namespace keel {

GrowableArray<WideString> LocalizationEntryFields::GetLocalizedCultureNames() const {
  GrowableArray<WideString> names;
  names.ReserveAtLeast(localizedStrings_.Count());
  for (const auto& pair : localizedStrings_) names.Add(pair.key);
  // The map's own order is not by name, so the names are sorted after they are gathered.
  IntroSortStrings(names.Data(), names.Count());
  return names;
}

bool LocalizationEntryFields::FindMetadata(const WideString& culture, WideString& out) const {
  KEEL_CHECK_MSG(!culture.IsEmpty(), "a translation looked up without a culture name");
  const WideString* found = FindLocalizedString(culture);
  if (found == nullptr) return false;
  out = *found;
  return true;
}

WideString LocalizationEntryFields::GetSourceNameOrDefault() const {
  if (!nativeCulture_.IsEmpty()) return nativeCulture_;
  // Without refresh, this still reads the descriptor if the category's cache is not valid yet, so
  // a first call may touch files. The result is also empty when no directory gave a native
  // culture, which leads to the fallback.
  WideString cached = GetCategoryNativeCulture(category_);
  if (!cached.IsEmpty()) return cached;
  return WideString(kFallbackNativeCulture);
}

}  // namespace keel
