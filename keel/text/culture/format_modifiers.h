// The argument modifiers of format patterns: plural forms by a number's plural category,
// choice forms by an enum value, and the Korean particle after the argument's last syllable.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture.h"
#include "keel/text/culture/format_pattern_definition.h"

namespace keel {

// Items separated by ',' (white space around them skipped; a quoted item unquoted). False for
// an empty item or anything but a separator after an item.
bool SplitFormatList(const char16* chars, int32 length, GrowableArray<HashedStringView>& out,
                     char16 separator = u',');
// key=value items separated by ','; keys are runs of letters, digits and '_'; a repeated key
// keeps its last value.
bool SplitFormatKeyValueList(const char16* chars, int32 length,
                             HashMap<HashedStringView, HashedStringView, HashedStringViewRules>& out,
                             char16 keyValueSeparator = u'=', char16 itemSeparator = u',');

class PluralFormModifier final : public FormatArgumentModifier {
 public:
  PluralFormModifier(PluralKind kind, CountedRef<CompiledFormatPattern> forms[6],
                     int32 maxFormLength, bool formsUseArguments);
  bool Validate(const CountedRef<Culture>& culture, GrowableArray<WideString>& messages) const override;
  void Evaluate(const FormatArgValue& value, const FormatContext& context, WideString& out) const override;
  void CollectArgumentNames(GrowableArray<WideString>& names) const override;
  void GetLengthEstimate(int32* length, bool* usesArguments) const override;

 private:
  PluralKind kind_;
  int32 maxFormLength_;
  uint8 formsUseArguments_;
  CountedRef<CompiledFormatPattern> forms_[6];
};

class ChoiceFormModifier final : public FormatArgumentModifier {
 public:
  ChoiceFormModifier(CountedRef<CompiledFormatPattern> forms[3], int32 maxFormLength,
                     bool formsUseArguments);
  bool Validate(const CountedRef<Culture>& culture, GrowableArray<WideString>& messages) const override;
  void Evaluate(const FormatArgValue& value, const FormatContext& context, WideString& out) const override;
  void CollectArgumentNames(GrowableArray<WideString>& names) const override;
  void GetLengthEstimate(int32* length, bool* usesArguments) const override;

 private:
  int32 maxFormLength_;
  uint8 formsUseArguments_;
  CountedRef<CompiledFormatPattern> forms_[3];
};

class HangulSuffixModifier final : public FormatArgumentModifier {
 public:
  HangulSuffixModifier(HashedStringView afterFinalConsonant, HashedStringView afterVowel);
  bool Validate(const CountedRef<Culture>&, GrowableArray<WideString>&) const override { return true; }
  void Evaluate(const FormatArgValue& value, const FormatContext& context, WideString& out) const override;
  void CollectArgumentNames(GrowableArray<WideString>&) const override {}
  void GetLengthEstimate(int32* length, bool* usesArguments) const override;

 private:
  HashedStringView afterFinalConsonant_;
  HashedStringView afterVowel_;
  int32 finalRieulSpecial_;
};

// The factories of the modifier registry.
FormatModifierRef MakeCardinalPluralModifier(const HashedStringView& parameters,
                                             const CountedRef<FormatPatternDefinition>& definition);
FormatModifierRef MakeOrdinalPluralModifier(const HashedStringView& parameters,
                                            const CountedRef<FormatPatternDefinition>& definition);
FormatModifierRef MakeChoiceModifier(const HashedStringView& parameters,
                                     const CountedRef<FormatPatternDefinition>& definition);
FormatModifierRef MakeHangulSuffixModifier(const HashedStringView& parameters,
                                           const CountedRef<FormatPatternDefinition>& definition);

}  // namespace keel
