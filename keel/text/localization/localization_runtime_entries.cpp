// Run-time entries registered with the service: stored by the runtime provider, and applied at
// once for the current language when asked.
#include "keel/base/check.h"
#include "keel/text/localization/localization_culture_link.h"
#include "keel/text/localization/localization_entry_fields.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/runtime_localization_provider.h"

namespace keel {
namespace {

// The namespace is not looked at, so an entry without one is accepted. Both passes of
// RegisterEntryInfos use this test, so they skip the same entries.
bool Registrable(const LocalizationEntryFields& entry) {
  return !entry.GetKey().IsEmpty() && !entry.GetSourceString().IsEmpty();
}

}  // namespace

// Works in two passes: the first hands the entries to the runtime provider, the second builds a
// temporary table for the current language and applies it. The pointers must not be null, since
// each is dereferenced.
void LocalizationService::RegisterEntryInfos(const LocalizationEntryFields* const* entries,
                                             int32 count, bool applyNow) {
  KEEL_CHECK_MSG(count >= 0, "a negative entry count");
  for (int32 i = 0; i < count; ++i) {
    if (!Registrable(*entries[i])) continue;
    KEEL_CHECK_MSG(!runtimeProvider_.IsEmpty(), "no runtime localization provider");
    runtimeProvider_->AddEntry(*entries[i]);
  }
  if (!applyNow) return;

  // The chain is the same for every entry; an Application entry while texts track their
  // identities shows its source string.
  const GrowableArray<WideString> chain = LocalizationCurrentLanguageChain();
  const bool tracking = GetTextIdentityTrackingMode() != 0;
  LocalizationEntryTable table;
  const PooledTextKey noFile;
  for (int32 i = 0; i < count; ++i) {
    const LocalizationEntryFields& entry = *entries[i];
    if (!Registrable(entry)) continue;
    const WideString* text = nullptr;
    if (!(entry.GetCategory() == LocalizationCategory::kApplication && tracking)) {
      // The first culture in chain order that has a translation wins: with de-AT before de, an
      // entry translated only for de is found on the second step.
      for (const WideString& culture : chain) {
        KEEL_CHECK_MSG(!culture.IsEmpty(), "an empty culture name in a culture chain");
        text = entry.FindLocalizedString(culture);
        if (text != nullptr) break;
      }
    }
    // Reached when no culture matched or the search was skipped. A translations-only entry has
    // nothing to show then and is left out.
    if (text == nullptr) {
      if (entry.IsTranslationsOnly()) continue;
      text = &entry.GetSourceString();
    }
    const TextIdentity identity = LocalizationEntryIdentity(entry);
    // The hash is taken from the source even when a translation is shown, because lookups compare
    // source hashes.
    AddLocalizationEntry(table, identity.textNamespace, identity.key,
                         LocalizationSourceHash(entry.GetSourceString()), WideString(*text), 0,
                         noFile);
  }
  if (table.Count() > 0) ApplyLocalizationTable(table, true);
}

// Checks the provider before anything else, so it is required even for an entry that would be
// skipped.
void LocalizationService::RegisterEntryInfo(const LocalizationEntryFields& entry, bool applyNow) {
  KEEL_CHECK_MSG(!runtimeProvider_.IsEmpty(), "no runtime localization provider");
  const LocalizationEntryFields* one = &entry;
  RegisterEntryInfos(&one, 1, applyNow);
}

}  // namespace keel
