// LocalizationProvider: a source of localization data and of the names of the cultures it
// has data for, asked by the localization service in priority order; the load flags and the
// categories of localized texts.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/hash_set.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/localization_entry_table.h"

namespace keel {

// Which categories a load or a query takes.
enum LocalizationLoadFlags : uint8 {
  kLocalizationLoadNative = 0x01,
  kLocalizationLoadTools = 0x02,
  kLocalizationLoadApplication = 0x04,
  kLocalizationLoadCore = 0x08,
  kLocalizationLoadAdditional = 0x10,
  kLocalizationLoadForceLocalizedApplication = 0x20,
};

enum class LocalizationCategory : uint8 { kApplication = 0, kCore = 1, kTools = 2 };
inline constexpr int32 kLocalizationCategoryCount = 3;

// Culture names compared ignoring case.
using CultureNameSet = HashSet<WideString, WideStringNoCaseRules>;

// Adds name unless the set holds it already (in any letter case): the first spelling stays.
void AddCultureName(CultureNameSet& names, WideString&& name);
// Moves every string of names into the set (equal ones ignoring case once), then empties it.
void AppendMovedStrings(CultureNameSet& set, GrowableArray<WideString>& names);

// Held through CountedRef; called on any thread.
class LocalizationProvider {
 public:
  virtual ~LocalizationProvider() = default;
  // Higher priorities are asked first.
  virtual int32 GetPriority() const = 0;
  // Adds the cultures the provider has data for in the categories of flags.
  virtual void AddAvailableCultureNames(uint8 flags, CultureNameSet& names) const = 0;
  // The native culture of the category's texts, when the provider knows it.
  virtual bool GetNativeCultureName(LocalizationCategory category, WideString* out) const {
    (void)category;
    (void)out;
    return false;
  }
  // Adds the entries of the categories of flags for the culture chain (most specific first):
  // the texts in their native culture to nativeTable (with kLocalizationLoadNative), the
  // translations to localizedTable, by the precedence rule.
  virtual void LoadLocalizationEntries(uint8 flags, const GrowableArray<WideString>& chain,
                                       LocalizationEntryTable& nativeTable,
                                       LocalizationEntryTable& localizedTable) const {
    (void)flags;
    (void)chain;
    (void)nativeTable;
    (void)localizedTable;
  }
  // Adds what the provider has for one identity to the tables, as a load would; 2 asks for a
  // full reload instead (the tables are then not used), 0 means nothing for the identity.
  virtual int32 QueryIdentity(uint8 flags, const GrowableArray<WideString>& chain,
                              const TextIdentity& identity, LocalizationEntryTable& nativeTable,
                              LocalizationEntryTable& localizedTable) const {
    (void)flags;
    (void)chain;
    (void)identity;
    (void)nativeTable;
    (void)localizedTable;
    return 0;
  }
};

// What QueryIdentity answers when the provider needs every table loaded again.
inline constexpr int32 kLocalizationQueryNeedsReload = 2;

}  // namespace keel
