// Configured replacements in culture labels: rules {culture name or none, from, to} applied
// to a label in order, rules of longer culture names first and rules without a name last.
#pragma once

#include "keel/containers/growable_array.h"
#include "keel/platform/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct CultureTextReplacement {
  WideString cultureName;  // empty: the rule applies to every culture
  WideString from;
  WideString to;
};

class CultureTextReplacementList {
 public:
  // The text between the parts of one configured entry.
  static constexpr const char16* kSeparator = u"|";

  // Appends the rules of configured entries "from|to" and "culture|from|to" (empty parts
  // dropped; entries of any other number of parts ignored), then orders every rule by the
  // length of its culture name, longest first, keeping the reading order among equals.
  void AddEntries(const GrowableArray<WideString>& entries);
  // Replaces, case-sensitively and in place, from by to for every rule without a culture
  // name and every rule whose name equals one of the given names (ignoring case).
  void Apply(const WideString* cultureNames, int32 nameCount, WideString& text) const;
  const GrowableArray<CultureTextReplacement>& Rules() const { return rules_; }

 private:
  GrowableArray<CultureTextReplacement> rules_;
};

// The process-wide list, read from the configuration once the configuration store has loaded
// its files. Until then it is empty and the text is left as it is.
void ApplyCultureTextReplacements(const WideString* cultureNames, int32 nameCount,
                                  WideString& text);

}  // namespace keel
