// Configured replacements in culture labels: rules {culture name or none, from, to} applied
// to a label in order, rules of longer culture names first and rules without a name last.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

class IniStore;

struct CultureTextReplacement {
  WideString cultureName;  // empty: the rule applies to every culture
  WideString from;
  WideString to;
};

class CultureTextReplacementList {
 public:
  // The text between the parts of one configured entry, and where the entries are kept: every
  // value of kKey in the section kSection.
  static constexpr const char16* kSeparator = u"|";
  static constexpr const char16* kSection = u"Culture";
  static constexpr const char16* kKey = u"LabelReplacements";

  // Appends the rules of configured entries "from|to" and "culture|from|to" (empty parts
  // dropped; entries of any other number of parts ignored), then orders every rule by the
  // length of its culture name, longest first, keeping the reading order among equals.
  void AddEntries(const GrowableArray<WideString>& entries);
  // The entries of the three files in order (the second only in host mode), then AddEntries.
  void LoadFromStore(IniStore& store, const WideString& first, const WideString& second,
                     const WideString& third, bool hostMode);
  // Replaces, case-sensitively and in place, from by to for every rule without a culture
  // name and every rule whose name equals one of the given names (ignoring case).
  void Apply(const WideString* cultureNames, int32 nameCount, WideString& text) const;
  const GrowableArray<CultureTextReplacement>& Rules() const { return rules_; }

 private:
  GrowableArray<CultureTextReplacement> rules_;
};

// The process-wide list, read once from the main, application (while texts track their
// identities, the host's mode) and culture configuration files as soon as the configuration store is ready; before that no text
// changes.
void ApplyCultureTextReplacements(const WideString* cultureNames, int32 nameCount,
                                  WideString& text);

}  // namespace keel
