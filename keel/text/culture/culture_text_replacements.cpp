// Configured replacements in culture labels.
#include "keel/text/culture/culture_text_replacements.h"

#include "keel/containers/stable_merge_sort.h"
#include "keel/text/culture/culture.h"

namespace keel {

void CultureTextReplacementList::AddEntries(const GrowableArray<WideString>& entries) {
  GrowableArray<WideString> parts;
  for (const WideString& entry : entries) {
    entry.SplitToArrayMulti(parts, kSeparator, true);
    if (parts.Count() == 2) {
      rules_.Add(CultureTextReplacement{WideString(), parts[0], parts[1]});
    } else if (parts.Count() == 3) {
      rules_.Add(CultureTextReplacement{parts[0], parts[1], parts[2]});
    }
  }
  StableMergeSort(rules_.Data(), rules_.Count(),
                  [](const CultureTextReplacement& a, const CultureTextReplacement& b) {
                    return a.cultureName.Len() > b.cultureName.Len();
                  });
}

void CultureTextReplacementList::Apply(const WideString* cultureNames, int32 nameCount,
                                       WideString& text) const {
  for (const CultureTextReplacement& rule : rules_) {
    bool applies = rule.cultureName.IsEmpty();
    for (int32 i = 0; !applies && i < nameCount; ++i) {
      applies = CultureNamesMatch(rule.cultureName, cultureNames[i]);
    }
    if (applies) text.ReplaceInPlace(rule.from.Chars(), rule.to.Chars(), CaseMode::Sensitive);
  }
}

void ApplyCultureTextReplacements(const WideString* cultureNames, int32 nameCount,
                                  WideString& text) {
  // No configuration store exists in this build yet, so the configured list stays empty and
  // every call finds nothing to replace.
  static const CultureTextReplacementList list;
  list.Apply(cultureNames, nameCount, text);
}

}  // namespace keel
