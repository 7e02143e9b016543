// The plural, choice and Hangul suffix modifiers, their parameter lists and factories.
#include "keel/text/culture/format_modifiers.h"

#include <utility>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/strings/quoted_string.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/number_text_sources.h"

namespace keel {
namespace {

using ViewMap = HashMap<HashedStringView, HashedStringView, HashedStringViewRules>;

// The order must follow the numeric values of PluralCategory, because the same index selects the
// keyword, the form and the category.
const char16* const kCategoryKeywords[6] = {u"zero", u"one", u"two", u"few", u"many", u"other"};
const char16* KindWord(PluralKind kind) {
  return kind == PluralKind::kCardinal ? u"cardinal" : u"ordinal";
}

// A cursor over a character range that need not end in a null, so every read is preceded by a test
// against end.
struct Reader {
  const char16* at;
  const char16* end;
  bool AtEnd() const { return at >= end; }
  void SkipWhiteSpace() {
    while (at < end && IsWhiteSpace(*at)) ++at;
  }
};

// A quoted string with the escapes of the escape table, closed before the end of the list.
bool ReadQuoted(Reader& reader, WideString& out) {
  int32 consumed = 0;
  // On failure the cursor has not moved, which lets ReadItem read the same characters again as an
  // unquoted item.
  if (!ParseQuotedString(reader.at, reader.end, &out, &consumed)) return false;
  reader.at += consumed;
  return true;
}

// A quoted item, or every character up to the separator (or the end).
bool ReadItem(Reader& reader, char16 separator, HashedStringView& item) {
  WideString unquoted;
  if (ReadQuoted(reader, unquoted)) {
    // The unescaped text lives in a local string, so the view must take ownership of it to outlast
    // this function.
    item = HashedStringView::Owning(std::move(unquoted));
    return item.length > 0;
  }
  // An unquoted item runs right up to the separator, including any white space before it: with a
  // comma as separator, "a , b" gives "a " and then "b". An empty item counts as a failure, and so
  // does an empty quoted one above.
  const char16* start = reader.at;
  while (reader.at < reader.end && *reader.at != separator) ++reader.at;
  item = HashedStringView::Of(start, static_cast<int32>(reader.at - start));
  return item.length > 0;
}

bool IsKeyChar(char16 c) { return IsAlphanumeric(c) || c == u'_'; }

// A pattern is made either from a plain string or from a localized text, and its source has to be
// taken from the matching place.
WideString TextOfForm(const CountedRef<CompiledFormatPattern>& form) {
  return form->IsFromPlainString() ? form->GetSourceString() : form->GetSourceText().ToString();
}

// The compile state is read under the pattern's own lock, since a pattern can be shared.
int32 FormState(const CountedRef<CompiledFormatPattern>& form) {
  ScopedLock lock(form->GetLock());
  return form->GetCompileState();
}

// Parses the key and value list, compiles each value as a pattern of its own and sorts the results
// by category. A malformed list or one form that fails to compile makes the whole modifier null.
FormatModifierRef MakePluralModifier(PluralKind kind, const HashedStringView& parameters,
                                     const CountedRef<FormatPatternDefinition>& definition) {
  ViewMap entries;
  if (!SplitFormatKeyValueList(parameters.chars, parameters.length, entries)) return nullptr;
  CountedRef<CompiledFormatPattern> forms[6];
  int32 maxFormLength = 0;
  bool formsUseArguments = false;
  for (const ViewMap::Pair& entry : entries) {
    CountedRef<CompiledFormatPattern> form = CompiledFormatPattern::MakeFromString(
        WideString(entry.value.chars, entry.value.length), definition);
    const int32 state = FormState(form);
    if (state == CompiledFormatPattern::kFailed) return nullptr;
    // Measures the form as written, with its placeholders unfilled, so the result is an estimate
    // of the output length and not a limit.
    if (entry.value.length > maxFormLength) maxFormLength = entry.value.length;
    formsUseArguments |= state == CompiledFormatPattern::kWithArguments;
    for (int32 category = 0; category < 6; ++category) {
      const HashedStringView keyword =
          HashedStringView::Of(kCategoryKeywords[category],
                               static_cast<int32>(std::char_traits<char16>::length(kCategoryKeywords[category])));
      // A key that is none of the six keywords sets no form and is otherwise ignored, though its
      // value still had to compile and still counts in the length and argument flags.
      if (entry.key.Equals(keyword)) forms[category] = form;
    }
  }
  // Categories not given get the empty pattern, so Evaluate can use any category as an index
  // without testing for a missing form.
  for (CountedRef<CompiledFormatPattern>& form : forms) {
    if (form.IsEmpty()) form = CompiledFormatPattern::MakeEmpty();
  }
  return FormatModifierRef::Own(new PluralFormModifier(kind, forms, maxFormLength, formsUseArguments));
}

void AppendForm(const CountedRef<CompiledFormatPattern>& form, const FormatContext& context,
                WideString& out) {
  // The form is formatted with the context of the enclosing pattern, so it can use the same
  // arguments.
  const WideString text = FormatWithCompiledPattern(form, context);
  out.AppendUnits(text.Chars(), text.Len());
}

}  // namespace

// Splits a list into quoted or unquoted items, skipping white space before each. When it returns
// false, out still holds the items read before the faulty one, so callers should use it only after
// true.
bool SplitFormatList(const char16* chars, int32 length, GrowableArray<HashedStringView>& out,
                     char16 separator) {
  // A negative length is treated as zero, which makes it an empty list.
  Reader reader{chars, chars + (length > 0 ? length : 0)};
  reader.SkipWhiteSpace();
  // An empty or blank list succeeds with no items; callers that need a certain number check the
  // count themselves.
  if (reader.AtEnd()) return true;
  for (;;) {
    HashedStringView item;
    if (!ReadItem(reader, separator, item)) return false;
    reader.SkipWhiteSpace();
    if (!reader.AtEnd()) {
      // Only a quoted item can stop short of the separator, so this refuses stray characters after
      // a closing quote.
      if (*reader.at != separator) return false;
      ++reader.at;
    }
    out.Add(std::move(item));
    // A separator that is the very last character is accepted and adds no item: with a comma as
    // separator, "a,b," gives two items, while "a,,b" fails on the empty one.
    if (reader.AtEnd()) return true;
    reader.SkipWhiteSpace();
  }
}

// Reads pairs by the same rules as SplitFormatList. With = and a comma as the separators,
// "one=cat, other=cats" gives one with cat and other with cats. As there, a false result can leave
// earlier pairs in out.
bool SplitFormatKeyValueList(const char16* chars, int32 length, ViewMap& out,
                             char16 keyValueSeparator, char16 itemSeparator) {
  Reader reader{chars, chars + (length > 0 ? length : 0)};
  reader.SkipWhiteSpace();
  if (reader.AtEnd()) return true;
  for (;;) {
    const char16* keyStart = reader.at;
    while (reader.at < reader.end && IsKeyChar(*reader.at)) ++reader.at;
    // Keys cannot be quoted: they hold letters, digits and underscores only, and end at the first
    // other character. An empty key fails the whole list.
    const HashedStringView key = HashedStringView::Of(keyStart, static_cast<int32>(reader.at - keyStart));
    if (key.length == 0) return false;
    reader.SkipWhiteSpace();
    // White space is allowed on both sides of this separator, but a key without one is an error,
    // not a key with an empty value.
    if (reader.AtEnd() || *reader.at != keyValueSeparator) return false;
    ++reader.at;
    reader.SkipWhiteSpace();
    HashedStringView value;
    if (!ReadItem(reader, itemSeparator, value)) return false;
    reader.SkipWhiteSpace();
    if (!reader.AtEnd()) {
      if (*reader.at != itemSeparator) return false;
      ++reader.at;
    }
    out.Add(key, std::move(value));
    if (reader.AtEnd()) return true;
    reader.SkipWhiteSpace();
  }
}

// --- Plural --------------------------------------------------------------------------------

PluralFormModifier::PluralFormModifier(PluralKind kind, CountedRef<CompiledFormatPattern> forms[6],
                                       int32 maxFormLength, bool formsUseArguments)
    : kind_(kind), maxFormLength_(maxFormLength), formsUseArguments_(formsUseArguments ? 1 : 0) {
  // The array parameter is really a pointer, so the caller must supply six elements.
  for (int32 i = 0; i < 6; ++i) forms_[i] = forms[i];
}

void PluralFormModifier::Evaluate(const FormatArgValue& value, const FormatContext& context,
                                  WideString& out) const {
  // The form is chosen by the text culture, while numbers are written with the format culture, so
  // the two can follow different languages.
  const CountedRef<Culture> culture = CultureManager::Get()->GetTextCulture();
  KEEL_CHECK_MSG(!culture.IsEmpty(), "a plural form is chosen without a text culture");
  // Enum values and texts that hold no number keep this category and so use the last form.
  PluralCategory category = PluralCategory::kOther;
  switch (value.tag) {
    case FormatArgValue::kInt64:
      category = culture->GetPluralCategory(value.value.int64Value, kind_);
      break;
    case FormatArgValue::kUInt64:
      category = culture->GetPluralCategory(value.value.uint64Value, kind_);
      break;
    case FormatArgValue::kFloat:
      category = culture->GetPluralCategory(value.value.floatValue, kind_);
      break;
    case FormatArgValue::kDouble:
      category = culture->GetPluralCategory(value.value.doubleValue, kind_);
      break;
    case FormatArgValue::kText: {
      // A number text takes the category of its number (a percent text of the value times 100).
      KEEL_CHECK_MSG(value.hasText != 0, "a text argument without its text");
      TextNumberData number;
      if (value.text.GetNumberData(number)) {
        const FormatArgValue& n = number.value;
        const bool percent = number.kind == TextNumberData::kPercent;
        switch (n.tag) {
          case FormatArgValue::kInt64:
            category = culture->GetPluralCategory(n.value.int64Value * (percent ? 100 : 1), kind_);
            break;
          case FormatArgValue::kUInt64:
            category = culture->GetPluralCategory(n.value.uint64Value * (percent ? 100u : 1u), kind_);
            break;
          case FormatArgValue::kFloat:
            category = culture->GetPluralCategory(n.value.floatValue * (percent ? 100.0f : 1.0f), kind_);
            break;
          case FormatArgValue::kDouble:
            // The category has to suit the number the reader sees: a percent text of 0.01 shows 1,
            // so 0.01 * 100.0 = 1 is what gets classified.
            category = culture->GetPluralCategory(n.value.doubleValue * (percent ? 100.0 : 1.0), kind_);
            break;
          default:
            break;
        }
      }
      break;
    }
    default:
      break;
  }
  // Only the chosen form is written. The argument's own value appears in the output only if the
  // form refers to it.
  AppendForm(forms_[static_cast<int32>(category)], context, out);
}

// Names are gathered from all six forms because which one is used is known only once a value is
// given.
void PluralFormModifier::CollectArgumentNames(GrowableArray<WideString>& names) const {
  for (const CountedRef<CompiledFormatPattern>& form : forms_) {
    CompiledFormatPattern::GetArgumentNames(form, names);
  }
}

void PluralFormModifier::GetLengthEstimate(int32* length, bool* usesArguments) const {
  *length = maxFormLength_;
  *usesArguments = formsUseArguments_ != 0;
}

bool PluralFormModifier::Validate(const CountedRef<Culture>& culture,
                                  GrowableArray<WideString>& messages) const {
  const GrowableArray<uint8> valid = culture->GetValidPluralCategories(kind_);
  bool result = true;
  // With a single valid category there is nothing to choose between, so the modifier is reported
  // as unneeded and only the form for "other" is looked at for a missing text.
  if (valid.Count() == 1) {
    WideString message;
    message.AppendFormatted(u"The culture \"%ls\" needs no %ls plural forms.",
                            culture->GetName().Chars(), KindWord(kind_));
    messages.Add(std::move(message));
    result = false;
    if (TextOfForm(forms_[5]).IsEmpty()) {
      WideString missing;
      missing.AppendFormatted(u"The %ls plural form \"%ls\" is missing.", KindWord(kind_),
                              kCategoryKeywords[5]);
      messages.Add(std::move(missing));
    }
  } else {
    // Compares what the author of the pattern supplied with what the culture uses. If a culture
    // uses one and other, a list with one and few gives two messages: few is never used and other
    // is missing.
    for (int32 i = 0; i < 6; ++i) {
      bool used = false;
      for (uint8 category : valid) used |= category == i;
      const bool hasText = !TextOfForm(forms_[i]).IsEmpty();
      if (hasText && !used) {
        WideString message;
        message.AppendFormatted(u"The %ls plural form \"%ls\" is never used in the culture \"%ls\".",
                                KindWord(kind_), kCategoryKeywords[i], culture->GetName().Chars());
        messages.Add(std::move(message));
        result = false;
      } else if (!hasText && used) {
        WideString message;
        message.AppendFormatted(u"The %ls plural form \"%ls\" is missing.", KindWord(kind_),
                                kCategoryKeywords[i]);
        messages.Add(std::move(message));
        result = false;
      }
    }
  }
  // Does not stop at the first bad form, so that the caller gets the messages of all of them in
  // one pass.
  for (const CountedRef<CompiledFormatPattern>& form : forms_) {
    if (!CompiledFormatPattern::Validate(form, culture, messages)) result = false;
  }
  return result;
}

// --- Choice --------------------------------------------------------------------------------

ChoiceFormModifier::ChoiceFormModifier(CountedRef<CompiledFormatPattern> forms[3],
                                       int32 maxFormLength, bool formsUseArguments)
    : maxFormLength_(maxFormLength), formsUseArguments_(formsUseArguments ? 1 : 0) {
  for (int32 i = 0; i < 3; ++i) forms_[i] = forms[i];
}

bool ChoiceFormModifier::Validate(const CountedRef<Culture>& culture,
                                  GrowableArray<WideString>& messages) const {
  bool result = true;
  for (const CountedRef<CompiledFormatPattern>& form : forms_) {
    if (!CompiledFormatPattern::Validate(form, culture, messages)) result = false;
  }
  return result;
}

void ChoiceFormModifier::Evaluate(const FormatArgValue& value, const FormatContext& context,
                                  WideString& out) const {
  // The enum byte is the index of the form, so values above 2 and arguments of other kinds write
  // nothing.
  if (value.tag != FormatArgValue::kEnum || value.value.enumValue > 2) return;
  AppendForm(forms_[value.value.enumValue], context, out);
}

void ChoiceFormModifier::CollectArgumentNames(GrowableArray<WideString>& names) const {
  for (const CountedRef<CompiledFormatPattern>& form : forms_) {
    CompiledFormatPattern::GetArgumentNames(form, names);
  }
}

void ChoiceFormModifier::GetLengthEstimate(int32* length, bool* usesArguments) const {
  *length = maxFormLength_;
  *usesArguments = formsUseArguments_ != 0;
}

// --- Hangul suffix -------------------------------------------------------------------------

namespace {

// The particle pair whose vowel form also follows a final RIEUL: "으로" and "로".
constexpr char16 kRieulPairConsonant[] = u"\uC73C\uB85C";
constexpr char16 kRieulPairVowel[] = u"\uB85C";
// In Unicode's arrangement of Hangul syllables, position 8 among the final consonants is RIEUL;
// position 0 means no final.
constexpr int32 kRieulFinalIndex = 8;

bool ViewIs(const HashedStringView& view, const char16* text, int32 length) {
  if (view.length != length) return false;
  for (int32 i = 0; i < length; ++i) {
    if (view.chars[i] != text[i]) return false;
  }
  return true;
}

}  // namespace

HangulSuffixModifier::HangulSuffixModifier(HashedStringView afterFinalConsonant,
                                           HashedStringView afterVowel)
    : afterFinalConsonant_(std::move(afterFinalConsonant)), afterVowel_(std::move(afterVowel)) {
  // The special case holds only for this exact pair of particles and is decided once here. Other
  // pairs treat a final RIEUL like any other consonant.
  finalRieulSpecial_ =
      ViewIs(afterFinalConsonant_, kRieulPairConsonant, 2) && ViewIs(afterVowel_, kRieulPairVowel, 1) ? 1 : 0;
}

// Writes the argument, then the particle that fits its last character. The text has to be written
// first, because the choice depends on how the value reads in the current culture and not on the
// value itself.
void HangulSuffixModifier::Evaluate(const FormatArgValue& value, const FormatContext& context,
                                    WideString& out) const {
  const int32 before = out.Len();
  AppendFormatArgumentText(value, context.rebuildTexts, context.useSourceStrings, out);
  // out may already hold text from earlier in the pattern. If the argument added nothing, the last
  // character is not its own and no particle is written.
  if (out.Len() == before) return;
  const char16 last = out.Chars()[out.Len() - 1];
  int32 finalIndex = 0;
  bool hasFinal = false;
  if (last >= 0xAC00 && last <= 0xD7A3) {
    // Precomposed syllables start at U+AC00 in runs of 28, one for each final with the bare vowel
    // first. U+D55C gives 10588 % 28 = 4 and has a final, while U+AC00 gives 0 and has none.
    finalIndex = (last - 0xAC00) % 28;
    hasFinal = finalIndex != 0;
  } else if (IsDigit(last)) {
    // Digits are judged by their Sino-Korean readings: those of 0, 1, 3, 6, 7 and 8 end in a
    // consonant, and those of 2, 4, 5 and 9 in a vowel.
    hasFinal = last == u'0' || last == u'1' || last == u'3' || last == u'6' || last == u'7' ||
               last == u'8';
  } else {
    // After any other character, such as a Latin letter or a closing bracket, the argument stays
    // without a particle.
    return;
  }
  // The readings of 1, 7 and 8 end in RIEUL. With the special pair, U+C6B8 (6840 % 28 = 8) and the
  // digit 7 take the vowel form, while 3 takes the consonant form.
  const bool rieul = finalIndex == kRieulFinalIndex || last == u'1' || last == u'7' || last == u'8';
  const HashedStringView& suffix =
      hasFinal && !(finalRieulSpecial_ != 0 && rieul) ? afterFinalConsonant_ : afterVowel_;
  out.AppendUnits(suffix.chars, suffix.length);
}

// The estimate is a constant: it looks at neither the actual particles nor the argument written
// before them.
void HangulSuffixModifier::GetLengthEstimate(int32* length, bool* usesArguments) const {
  *length = 2;
  *usesArguments = false;
}

// --- Factories -----------------------------------------------------------------------------

FormatModifierRef MakeCardinalPluralModifier(const HashedStringView& parameters,
                                             const CountedRef<FormatPatternDefinition>& definition) {
  return MakePluralModifier(PluralKind::kCardinal, parameters, definition);
}

FormatModifierRef MakeOrdinalPluralModifier(const HashedStringView& parameters,
                                            const CountedRef<FormatPatternDefinition>& definition) {
  return MakePluralModifier(PluralKind::kOrdinal, parameters, definition);
}

FormatModifierRef MakeChoiceModifier(const HashedStringView& parameters,
                                     const CountedRef<FormatPatternDefinition>& definition) {
  GrowableArray<HashedStringView> items;
  // The items are matched to enum values by position, so their order in the pattern decides which
  // value shows which form.
  if (!SplitFormatList(parameters.chars, parameters.length, items)) return nullptr;
  if (items.Count() != 2 && items.Count() != 3) return nullptr;
  CountedRef<CompiledFormatPattern> forms[3];
  int32 maxFormLength = 0;
  bool formsUseArguments = false;
  for (int32 i = 0; i < 3; ++i) {
    // Reached only when two items were given: the third form becomes the empty pattern, and the
    // loop ends before it would read past the items. An enum value of 2 then formats that pattern.
    if (i == items.Count()) {
      forms[i] = CompiledFormatPattern::MakeEmpty();
      break;
    }
    forms[i] = CompiledFormatPattern::MakeFromString(WideString(items[i].chars, items[i].length),
                                                     definition);
    const int32 state = FormState(forms[i]);
    if (i < 2 && state == CompiledFormatPattern::kFailed) return nullptr;
    if (items[i].length > maxFormLength) maxFormLength = items[i].length;
    formsUseArguments |= state == CompiledFormatPattern::kWithArguments;
  }
  return FormatModifierRef::Own(new ChoiceFormModifier(forms, maxFormLength, formsUseArguments));
}

FormatModifierRef MakeHangulSuffixModifier(const HashedStringView& parameters,
                                           const CountedRef<FormatPatternDefinition>&) {
  GrowableArray<HashedStringView> items;
  // Exactly two items are needed, the form after a final consonant first and the one after a vowel
  // second. They are kept as literal strings and not compiled, so the pattern definition is not
  // used.
  if (!SplitFormatList(parameters.chars, parameters.length, items) || items.Count() != 2) {
    return nullptr;
  }
  return FormatModifierRef::Own(new HangulSuffixModifier(std::move(items[0]), std::move(items[1])));
}

}  // namespace keel
