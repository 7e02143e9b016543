// A run-time localization entry's setters and its registered text.
#include "keel/text/values/localization_entry_info.h"

#include "keel/base/check.h"
#include "keel/containers/growable_array.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/runtime_localization_provider.h"
#include "keel/text/values/keyed_text_lookup.h"

namespace keel {
namespace {

constexpr const char16* kEntryMessagesNamespace = u"LocalizationEntryInfo";

}  // namespace

LocalizationEntryInfo::LocalizationEntryInfo(LocalizationCategory category,
                                             const WideString& textNamespace, const WideString& key,
                                             const WideString& sourceString,
                                             const WideString& nativeCulture) {
  category_ = category;
  nativeCulture_ = nativeCulture;
  namespaceText_ = textNamespace;
  keyText_ = key;
  sourceString_ = sourceString;
  KEEL_CHECK_MSG(!keyText_.IsEmpty(), "a localization entry without a key");
  KEEL_CHECK_MSG(!sourceString_.IsEmpty(), "a localization entry without a source string");
}

void LocalizationEntryInfo::SetCategory(LocalizationCategory category) {
  ClearCachedText();
  category_ = category;
}

void LocalizationEntryInfo::SetNativeCulture(const WideString& culture) {
  ClearCachedText();
  nativeCulture_ = culture;
}

void LocalizationEntryInfo::SetIdentity(const WideString& textNamespace, const WideString& key) {
  ClearCachedText();
  KEEL_CHECK_MSG(!key.IsEmpty(), "a localization entry without a key");
  namespaceText_ = textNamespace;
  keyText_ = key;
}

void LocalizationEntryInfo::SetSourceString(const WideString& source) {
  ClearCachedText();
  KEEL_CHECK_MSG(!source.IsEmpty(), "a localization entry without a source string");
  sourceString_ = source;
}

void LocalizationEntryInfo::SetTranslationsOnly(bool translationsOnly) {
  ClearCachedText();
  translationsOnly_ = translationsOnly ? 1 : 0;
}

void LocalizationEntryInfo::AddLocalizedString(const WideString& culture, const WideString& text) {
  KEEL_CHECK_MSG(!culture.IsEmpty(), "a translation without a culture name");
  // The same culture in another letter case is replaced, spelling and text.
  localizedStrings_.Add(culture, text);
}

bool LocalizationEntryInfo::RemoveLocalizedString(const WideString& culture) {
  KEEL_CHECK_MSG(!culture.IsEmpty(), "a translation without a culture name");
  return localizedStrings_.Remove(culture) > 0;
}

bool LocalizationEntryInfo::Validate(LocalizedText* error) const {
  if (!keyText_.IsEmpty() && !sourceString_.IsEmpty()) return true;
  if (error != nullptr) {
    *error = keyText_.IsEmpty()
                 ? LocalizedText::FromKey(u"The localization entry has no key.",
                                          kEntryMessagesNamespace, u"MissingKey")
                 : LocalizedText::FromKey(u"The localization entry has no source string.",
                                          kEntryMessagesNamespace, u"MissingSourceString");
  }
  return false;
}

LocalizedText LocalizationEntryInfo::GetText() {
  // IsEmpty reads the text for this call: a reference the caller holds from it stays valid.
  if (cachedText_.IsEmpty()) RebuildCachedText();
  return cachedText_;
}

void LocalizationEntryInfo::RebuildCachedText(LocalizedText* error) {
  if (!Validate(error)) {
    ClearCachedText();
    return;
  }
  LocalizationService* service = GetLocalizationService();
  const TextIdentity identity = LocalizationEntryIdentity(*this);
  if (service->GetInitialized() == 0) {
    // Before the first load there is no culture to apply for: the entry waits in the runtime
    // provider for that load, and the text shows the source until the load replaces it.
    service->RegisterEntryInfo(*this, false);
    cachedText_ = LocalizedText::MakeKeyed(sourceString_, identity.textNamespace, identity.key, 0);
    return;
  }
  service->RegisterEntryInfo(*this, true);
  // Whatever the identity shows now: a display string registered earlier with another source
  // keeps its text until the next load.
  LocalizedText text;
  if (!FindLocalizedText(identity.textNamespace, identity.key, text)) text = LocalizedText();
  cachedText_ = text;
}

void RegisterLocalizationEntryInfos(const LocalizationEntryInfo* entries, int32 count,
                                    bool applyNow) {
  KEEL_CHECK_MSG(count >= 0, "a negative entry count");
  GrowableArray<const LocalizationEntryFields*> view;
  view.ReserveAtLeast(count);
  for (int32 i = 0; i < count; ++i) view.Add(&entries[i]);
  GetLocalizationService()->RegisterEntryInfos(view.Data(), count, applyNow);
}

}  // namespace keel
