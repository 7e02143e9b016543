// RuntimeLocalizationProvider: localization entries registered while the program runs, which
// take precedence over the table files; it counts the cultures of its entries per category.
#pragma once

#include "keel/base/lock.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/key_string_pool.h"
#include "keel/text/localization/localization_entry_fields.h"
#include "keel/text/localization/localization_provider.h"

namespace keel {

// Per category, the native and the localized culture names of the registered entries, each
// with the number of entries that use it.
struct CultureNameCounts {
  HashMap<WideString, int32, WideStringNoCaseRules> native;
  HashMap<WideString, int32, WideStringNoCaseRules> localized;
};

// Any thread may use the provider; its lock guards the entries and the counts.
class RuntimeLocalizationProvider final : public LocalizationProvider {
 public:
  static constexpr int32 kPriority = 1000;

  int32 GetPriority() const override { return kPriority; }
  void AddAvailableCultureNames(uint8 flags, CultureNameSet& names) const override;
  // The first native culture counted for the category.
  bool GetNativeCultureName(LocalizationCategory category, WideString* out) const override;
  // Every entry merged into the tables, in the order of registration.
  void LoadLocalizationEntries(uint8 flags, const GrowableArray<WideString>& chain,
                               LocalizationEntryTable& nativeTable,
                               LocalizationEntryTable& localizedTable) const override;
  // The entry of the identity merged into the tables: 1, or 0 when there is none.
  int32 QueryIdentity(uint8 flags, const GrowableArray<WideString>& chain,
                      const TextIdentity& identity, LocalizationEntryTable& nativeTable,
                      LocalizationEntryTable& localizedTable) const override;

  // Stores a copy of the entry under its identity, replacing the one there (whose cultures are
  // no longer counted); an empty key or source is a checked error.
  void AddEntry(const LocalizationEntryFields& entry);
  bool FindEntry(const TextIdentity& identity, LocalizationEntryFields* out) const;
  int32 GetEntryCount() const;

  // Counts one more (delta 1) or one fewer (-1) entry of the culture; a count that reaches 0
  // removes the name, one that would fall below 0 is a checked error.
  void CountCulture(LocalizationCategory category, bool native, const WideString& cultureName,
                    int32 delta);
  // The entry's native culture (when given) and each culture of its translations.
  void CountEntry(const LocalizationEntryFields& entry) { CountEntryCultures(entry, 1); }
  void UncountEntry(const LocalizationEntryFields& entry) { CountEntryCultures(entry, -1); }
  // The count of a culture, 0 when it is not counted.
  int32 GetCultureCount(LocalizationCategory category, bool native,
                        const WideString& cultureName) const;

 private:
  void CountEntryCultures(const LocalizationEntryFields& entry, int32 delta);

  mutable Lock lock_;
  CultureNameCounts cultureCounts_[kLocalizationCategoryCount];
  HashMap<TextIdentity, LocalizationEntryFields, TextIdentityRules> entries_;
};

// Adds, for Tools, Application and Core in that order when their bit is set, every native and
// then every localized name counted for the category.
void AddCountedCultureNames(const CultureNameCounts (&counts)[kLocalizationCategoryCount],
                            uint8 flags, CultureNameSet& names);

// The identity of an entry: namespace and key interned (the empty key for an empty text).
TextIdentity LocalizationEntryIdentity(const LocalizationEntryFields& entry);

// Merges one run-time entry into the two tables of a load, with the provider's priority: its
// native text into nativeTable (with kLocalizationLoadNative, unless its native culture is in
// the chain); then, for the categories of flags, the translation of the first culture of the
// chain that has one (priority raised by the culture's index), else the source string, into
// localizedTable. While texts track their identities, Application entries give their native
// text unless kLocalizationLoadForceLocalizedApplication is set.
void MergeLocalizationEntries(const LocalizationProvider& provider,
                              const LocalizationEntryFields& entry, uint8 flags,
                              const GrowableArray<WideString>& chain,
                              LocalizationEntryTable& nativeTable,
                              LocalizationEntryTable& localizedTable);

}  // namespace keel
