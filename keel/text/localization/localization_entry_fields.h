// LocalizationEntryFields: what a localization entry registered at run time says (identity,
// category, native culture and text, translations by culture), as the runtime provider keeps
// it and merges it into every load; the entry with its cached text is LocalizationEntryInfo.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/localization_provider.h"

namespace keel {

class LocalizationEntryFields {
 public:
  // Translations by culture name, compared ignoring case.
  using CultureTextMap = HashMap<WideString, WideString, WideStringNoCaseRules>;

  LocalizationCategory GetCategory() const { return category_; }
  // The culture the source string is written in; empty means the category's native culture.
  const WideString& GetNativeCulture() const { return nativeCulture_; }
  const WideString& GetNamespace() const { return namespaceText_; }
  const WideString& GetKey() const { return keyText_; }
  const WideString& GetSourceString() const { return sourceString_; }
  const CultureTextMap& GetLocalizedStrings() const { return localizedStrings_; }
  // When set, the source string is never shown: neither as the native text nor as a fallback.
  bool IsTranslationsOnly() const { return translationsOnly_ != 0; }

  // The translation for the culture (ignoring case), or null.
  const WideString* FindLocalizedString(const WideString& culture) const {
    return localizedStrings_.Find(culture);
  }
  // The same into out (the translations are the entry's metadata, by culture name); false, out
  // unchanged, when there is none. An empty culture name is a checked error.
  bool FindMetadata(const WideString& culture, WideString& out) const;
  // The culture the source string is written in: the entry's own, else the cached native
  // culture of its category (read without refresh; Tools has none), else the fallback culture.
  WideString GetSourceNameOrDefault() const;
  // The cultures of the translations, sorted.
  GrowableArray<WideString> GetLocalizedCultureNames() const;

 protected:
  LocalizationCategory category_ = LocalizationCategory::kApplication;
  WideString nativeCulture_;
  WideString namespaceText_;
  WideString keyText_;
  WideString sourceString_;
  CultureTextMap localizedStrings_;
  uint8 translationsOnly_ = 0;
};

}  // namespace keel
