// The runtime provider: its entries and their culture counts, and the merge of a run-time
// entry into the tables of a load.
#include "keel/text/localization/runtime_localization_provider.h"

#include "keel/base/check.h"
#include "keel/strings/string_array.h"
#include "keel/text/localization/localization_service.h"

namespace keel {
namespace {

// Keeps run-time entries by identity beside a tally of the cultures they use, and turns an entry
// into texts with priorities when tables are loaded. Adding an entry first takes back the counts
// of the one it replaces, then stores and counts the new one, all under one lock. A load or a
// query holds that lock while the merge picks a native text and a localized text for each entry
// concerned. The merge itself takes no lock and keeps no state, so it can also be called with an
// entry that no provider stores.
void AddCategory(const CultureNameCounts& counts, CultureNameSet& names) {
  for (const auto& pair : counts.native) AddCultureName(names, WideString(pair.key));
  for (const auto& pair : counts.localized) AddCultureName(names, WideString(pair.key));
}

// Guards the index into the per-category array: a value cast from outside the enumeration fails
// the check instead of reading past the array.
int32 CategoryIndex(LocalizationCategory category) {
  const int32 index = static_cast<int32>(category);
  KEEL_CHECK_MSG(index >= 0 && index < kLocalizationCategoryCount, "an unknown localization category");
  return index;
}

// A key or namespace of fewer than one unit (or starting with a zero unit) is the empty key.
PooledTextKey PooledOrEmpty(const WideString& text) {
  // The length is tested first, so the first unit is read only when there is one.
  return text.Len() > 0 && text.Chars()[0] != 0 ? PooledTextKey(text) : PooledTextKey();
}

// Tells whether the chain names the culture, ignoring case: {en-GB, EN} holds en. The match is on
// the whole name, so en-GB alone does not.
bool ChainHolds(const GrowableArray<WideString>& chain, const WideString& name) {
  for (const WideString& culture : chain) {
    KEEL_CHECK_MSG(!culture.IsEmpty(), "an empty culture name in a culture chain");
    // Comparing the lengths first avoids a full comparison for names that cannot match.
    if (culture.Count() == name.Count() && WideString::Equals(culture, name, true)) return true;
  }
  return false;
}

// The text an entry shows in its native culture: its translation for that culture, else its
// source string unless it gives translations only; null when it has none.
const WideString* NativeText(const LocalizationEntryFields& entry, const WideString& native) {
  // The translation comes before the translations-only test, so such an entry still has a native
  // text when it is translated for its own native culture. The pointer refers into the entry and
  // is valid only while the entry is unchanged.
  if (const WideString* translated = entry.FindLocalizedString(native)) return translated;
  return entry.IsTranslationsOnly() ? nullptr : &entry.GetSourceString();
}

// Decides whether the localized pass applies to the category. The native pass does not ask, so a
// Tools entry loaded with Native and Application still gives its native text.
bool CategoryPasses(LocalizationCategory category, uint8 flags) {
  switch (category) {
    case LocalizationCategory::kApplication:
      // Either bit lets Application entries through; the force bit alone is enough, and it also
      // overrides the tracking rule in the merge.
      return (flags & (kLocalizationLoadApplication | kLocalizationLoadForceLocalizedApplication)) != 0;
    case LocalizationCategory::kCore:
      return (flags & kLocalizationLoadCore) != 0;
    case LocalizationCategory::kTools:
      return (flags & kLocalizationLoadTools) != 0;
  }
  KEEL_CHECK_MSG(false, "an unknown localization category");
  return false;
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

// The category is not part of the identity, so two entries with the same namespace and key are one
// entry even in different categories.
TextIdentity LocalizationEntryIdentity(const LocalizationEntryFields& entry) {
  return TextIdentity{PooledOrEmpty(entry.GetNamespace()), PooledOrEmpty(entry.GetKey())};
}

void MergeLocalizationEntries(const LocalizationProvider& provider,
                              const LocalizationEntryFields& entry, uint8 flags,
                              const GrowableArray<WideString>& chain,
                              LocalizationEntryTable& nativeTable,
                              LocalizationEntryTable& localizedTable) {
  // Smaller numbers win in the tables, so the priority is negated: 1000 becomes -1000, and adding
  // a chain index weakens a text.
  const int32 base = -provider.GetPriority();
  const WideString native = entry.GetSourceNameOrDefault();
  KEEL_CHECK_MSG(!native.IsEmpty(), "an empty native culture name");
  const TextIdentity identity = LocalizationEntryIdentity(entry);
  // The hash is taken from the source string even when a translation is stored, so the table entry
  // stays tied to the source it translates.
  const uint32 sourceHash = LocalizationSourceHash(entry.GetSourceString());
  // A run-time entry comes from no table file, so an empty key is passed in the file's place.
  const PooledTextKey noFile;
  auto add = [&](LocalizationEntryTable& table, const WideString& text, int32 priority) {
    AddLocalizationEntry(table, identity.textNamespace, identity.key, sourceHash, WideString(text),
                         priority, noFile);
  };

  // When the chain already holds the native culture, the localized pass below covers its text and
  // a native entry is left out.
  if ((flags & kLocalizationLoadNative) != 0 && !ChainHolds(chain, native)) {
    if (const WideString* text = NativeText(entry, native)) add(nativeTable, *text, base);
  }
  if (!CategoryPasses(entry.GetCategory(), flags)) return;
  // While identities are tracked, an Application entry shows its native text in the localized
  // table, and the return keeps the chain from being searched for a translation.
  if (entry.GetCategory() == LocalizationCategory::kApplication && GetTextIdentityTrackingMode() != 0 &&
      (flags & kLocalizationLoadForceLocalizedApplication) == 0) {
    if (const WideString* text = NativeText(entry, native)) add(localizedTable, *text, base);
    return;
  }
  // The first culture with a translation ends the search. For {fr, de} with only German present, i
  // is 1 and the priority -1000 + 1 = -999, so another provider's first-culture text at -1000
  // beats it.
  for (int32 i = 0; i < chain.Count(); ++i) {
    KEEL_CHECK_MSG(!chain[i].IsEmpty(), "an empty culture name in a culture chain");
    if (const WideString* text = entry.FindLocalizedString(chain[i])) {
      add(localizedTable, *text, base + i);
      return;
    }
  }
  // Reached when no culture of the chain has a translation. The source gets the base priority
  // without an index, as strong as a first-culture translation.
  if (!entry.IsTranslationsOnly()) add(localizedTable, entry.GetSourceString(), base);
}

void RuntimeLocalizationProvider::AddAvailableCultureNames(uint8 flags,
                                                           CultureNameSet& names) const {
  ScopedLock hold(lock_);
  AddCountedCultureNames(cultureCounts_, flags, names);
}

bool RuntimeLocalizationProvider::GetNativeCultureName(LocalizationCategory category,
                                                       WideString* out) const {
  ScopedLock hold(lock_);
  // The loop returns on its first pass; it serves to reach the first pair of the map. With an
  // empty map, out is left untouched.
  for (const auto& pair : cultureCounts_[CategoryIndex(category)].native) {
    *out = pair.key;
    return true;
  }
  return false;
}

void RuntimeLocalizationProvider::LoadLocalizationEntries(uint8 flags,
                                                          const GrowableArray<WideString>& chain,
                                                          LocalizationEntryTable& nativeTable,
                                                          LocalizationEntryTable& localizedTable) const {
  // Held for the whole load, so the tables receive one consistent set of entries, and an AddEntry
  // on another thread waits until the merge is done.
  ScopedLock hold(lock_);
  for (const auto& pair : entries_) {
    MergeLocalizationEntries(*this, pair.value, flags, chain, nativeTable, localizedTable);
  }
}

int32 RuntimeLocalizationProvider::QueryIdentity(uint8 flags, const GrowableArray<WideString>& chain,
                                                 const TextIdentity& identity,
                                                 LocalizationEntryTable& nativeTable,
                                                 LocalizationEntryTable& localizedTable) const {
  ScopedLock hold(lock_);
  // The pointer refers into the map, so it may be used only while the lock is held.
  const LocalizationEntryFields* entry = entries_.Find(identity);
  if (entry == nullptr) return 0;
  MergeLocalizationEntries(*this, *entry, flags, chain, nativeTable, localizedTable);
  return 1;
}

// Both checks come before the lock and before any change, so a rejected entry leaves the stored
// entries and the counts as they were.
void RuntimeLocalizationProvider::AddEntry(const LocalizationEntryFields& entry) {
  KEEL_CHECK_MSG(!entry.GetKey().IsEmpty(), "a run-time localization entry without a key");
  KEEL_CHECK_MSG(!entry.GetSourceString().IsEmpty(), "a run-time localization entry without a source");
  const TextIdentity identity = LocalizationEntryIdentity(entry);
  // CountCulture takes this lock again further down, so the lock has to allow a second acquisition
  // by the thread that holds it.
  ScopedLock hold(lock_);
  if (LocalizationEntryFields* stored = entries_.Find(identity)) {
    // Must run before the overwrite, because the cultures and the category to take back are read
    // from the old entry. If Menu/Open moves from Core to Tools, the Core counts fall and the
    // Tools counts rise.
    UncountEntry(*stored);
    *stored = entry;
  } else {
    entries_.Add(identity, entry);
  }
  CountEntry(entry);
}

bool RuntimeLocalizationProvider::FindEntry(const TextIdentity& identity,
                                            LocalizationEntryFields* out) const {
  // The entry is copied out under the lock, so the caller never holds a reference that a later
  // AddEntry could change. When nothing is found, out keeps its value.
  ScopedLock hold(lock_);
  const LocalizationEntryFields* entry = entries_.Find(identity);
  if (entry == nullptr) return false;
  *out = *entry;
  return true;
}

int32 RuntimeLocalizationProvider::GetEntryCount() const {
  ScopedLock hold(lock_);
  return entries_.Count();
}

void RuntimeLocalizationProvider::CountCulture(LocalizationCategory category, bool native,
                                               const WideString& cultureName, int32 delta) {
  ScopedLock hold(lock_);
  CultureNameCounts& counts = cultureCounts_[CategoryIndex(category)];
  auto& map = native ? counts.native : counts.localized;
  // A name not yet counted starts at 0, so the first count and later ones take the same path.
  int32* count = map.FindOrInsert(cultureName, 0);
  // Tested before the sum is stored; a negative count would mean that an entry was taken back
  // without having been counted.
  KEEL_CHECK_MSG(*count + delta >= 0, "a culture count falls below 0");
  *count += delta;
  // Dropping names at 0 lets the code that lists cultures walk the map without looking at the
  // counts.
  if (*count == 0) map.Remove(cultureName);
}

int32 RuntimeLocalizationProvider::GetCultureCount(LocalizationCategory category, bool native,
                                                   const WideString& cultureName) const {
  ScopedLock hold(lock_);
  const CultureNameCounts& counts = cultureCounts_[CategoryIndex(category)];
  const int32* count = (native ? counts.native : counts.localized).Find(cultureName);
  return count != nullptr ? *count : 0;
}

// Counting and taking back share this walk, so both touch the same names for the same entry and
// cancel out exactly.
void RuntimeLocalizationProvider::CountEntryCultures(const LocalizationEntryFields& entry,
                                                     int32 delta) {
  // Uses the culture as given, not the fallback that the merge uses: an entry without a native
  // culture adds no native count, though its text is merged under the default one.
  if (!entry.GetNativeCulture().IsEmpty()) {
    CountCulture(entry.GetCategory(), true, entry.GetNativeCulture(), delta);
  }
  for (const auto& pair : entry.GetLocalizedStrings()) {
    // One count per translated culture. A translation for the native culture is counted here too,
    // so a name can stand in both maps.
    if (!pair.key.IsEmpty()) CountCulture(entry.GetCategory(), false, pair.key, delta);
  }
}

}  // namespace keel
