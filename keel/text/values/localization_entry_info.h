// LocalizationEntryInfo: a localized text registered while the program runs (identity,
// category, native culture and text, translations by culture) with the text it registers.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/localization_entry_fields.h"
#include "keel/text/values/localized_text.h"

namespace keel {

// A value, used on one thread at a time. Every setter but AddLocalizedString and
// RemoveLocalizedString drops the cached text, so that the next GetText registers the entry
// again; a translation added or removed reaches the text through the next load.
class LocalizationEntryInfo : public LocalizationEntryFields {
 public:
  LocalizationEntryInfo() = default;
  // An empty key or source is a checked error.
  LocalizationEntryInfo(LocalizationCategory category, const WideString& textNamespace,
                        const WideString& key, const WideString& sourceString,
                        const WideString& nativeCulture = WideString());

  void SetCategory(LocalizationCategory category);
  void SetNativeCulture(const WideString& culture);
  // An empty key is a checked error; the namespace may be empty.
  void SetIdentity(const WideString& textNamespace, const WideString& key);
  // An empty source is a checked error.
  void SetSourceString(const WideString& source);
  void SetTranslationsOnly(bool translationsOnly);
  // Replaces a translation of the same culture in any letter case (the new spelling stays);
  // an empty culture name is a checked error.
  void AddLocalizedString(const WideString& culture, const WideString& text);
  // False when the entry has no translation for the culture (ignoring case); an empty
  // culture name is a checked error.
  bool RemoveLocalizedString(const WideString& culture);
  // Removes every translation, keeping the map's storage.
  void ClearMetadata() { localizedStrings_.Reset(); }

  // True when key and source are set; otherwise error (when given) receives a text saying
  // which is missing.
  bool Validate(LocalizedText* error = nullptr) const;
  // The text registered under the entry's identity; the first call (and the first after a
  // setter) registers the entry with the localization service, applied at once.
  LocalizedText GetText();
  // Registers the entry and takes the text then registered under its identity; a missing key
  // or source gives the empty text. Before the service's first load, the entry is stored for
  // that load and the text shows its source until the load applies it.
  void RebuildCachedText(LocalizedText* error = nullptr);
  const LocalizedText& GetCachedText() const { return cachedText_; }
  void ClearCachedText() { cachedText_ = LocalizedText(); }

 private:
  LocalizedText cachedText_;
};

// Registers every entry with the localization service (LocalizationService::RegisterEntryInfos).
void RegisterLocalizationEntryInfos(const LocalizationEntryInfo* entries, int32 count,
                                    bool applyNow);

}  // namespace keel
