// Configured replacements in culture labels.
#include "keel/text/culture/culture_text_replacements.h"

#include "keel/base/lock.h"
#include "keel/config/ini_store.h"
#include "keel/containers/stable_merge_sort.h"
#include "keel/text/culture/culture.h"
#include "keel/text/localization/localization_service.h"

namespace keel {

void CultureTextReplacementList::AddEntries(const GrowableArray<WideString>& entries) {
  GrowableArray<WideString> parts;
  for (const WideString& entry : entries) {
    // The parts array is reused for each entry, so the count tested below must be that of the
    // current entry alone.
    entry.SplitToArrayMulti(parts, kSeparator, true);
    if (parts.Count() == 2) {
      rules_.Add(CultureTextReplacement{WideString(), parts[0], parts[1]});
    } else if (parts.Count() == 3) {
      rules_.Add(CultureTextReplacement{parts[0], parts[1], parts[2]});
    }
  }
  // The sort covers rules from earlier calls too, so entries added later still fall into place by
  // name length. It has to be stable because rules of equal length are applied in the order they
  // were read.
  StableMergeSort(rules_.Data(), rules_.Count(),
                  [](const CultureTextReplacement& a, const CultureTextReplacement& b) {
                    return a.cultureName.Len() > b.cultureName.Len();
                  });
}

void CultureTextReplacementList::Apply(const WideString* cultureNames, int32 nameCount,
                                       WideString& text) const {
  // Each rule works on the text left by the rules before it, so a specific rule that has rewritten
  // a word hides it from the general ones.
  for (const CultureTextReplacement& rule : rules_) {
    bool applies = rule.cultureName.IsEmpty();
    for (int32 i = 0; !applies && i < nameCount; ++i) {
      applies = CultureNamesMatch(rule.cultureName, cultureNames[i]);
    }
    if (applies) text.ReplaceInPlace(rule.from.Chars(), rule.to.Chars(), CaseMode::Sensitive);
  }
}

void CultureTextReplacementList::LoadFromStore(IniStore& store, const WideString& first,
                                               const WideString& second, const WideString& third,
                                               bool hostMode) {
  GrowableArray<WideString> entries;
  GrowableArray<WideString> values;
  for (const WideString* file : {&first, &second, &third}) {
    // The addresses are compared, not the names, so it is the position that is skipped even when
    // two files have the same name.
    if (file == &second && !hostMode) continue;
    store.GetArray(kSection, kKey, &values, *file);
    for (const WideString& value : values) entries.Add(value);
  }
  AddEntries(entries);
}

void ApplyCultureTextReplacements(const WideString* cultureNames, int32 nameCount,
                                  WideString& text) {
  static Lock lock;
  static CultureTextReplacementList list;
  static bool loaded = false;
  // The lock is held through Apply as well, so no thread reads the list while another is filling
  // it.
  ScopedLock held(lock);
  // Until the store exists and is ready the flag stays false and the next call tries again. After
  // that the rules stay as loaded, whatever later happens to the configuration or the tracking
  // mode.
  if (!loaded && GlobalConfigStore != nullptr && GlobalConfigStore->readyForUse != 0) {
    loaded = true;
    list.LoadFromStore(*GlobalConfigStore, GlobalIniFileNames[0], GlobalIniFileNames[1],
                       GlobalIniFileNames[11], GetTextIdentityTrackingMode() != 0);
  }
  list.Apply(cultureNames, nameCount, text);
}

}  // namespace keel
