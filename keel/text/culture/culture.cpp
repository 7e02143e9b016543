// Cultures, the table and mirrored profiles, name chains and the invariant culture.
#include "keel/text/culture/culture.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "keel/base/check.h"
#include "keel/text/culture/culture_constants.h"
#include "keel/text/culture/culture_text_replacements.h"

namespace keel {
namespace {

// 2^63 is the first double above the int64 range. Converting a double of that size to int64 is
// undefined in C++, so it serves as an exclusive upper bound.
constexpr double kTwoTo63 = 9223372036854775808.0;

PluralCategory CardinalCategory(bool isOne) {
  return isOne ? PluralCategory::kOne : PluralCategory::kOther;
}

// The ordinal rule from the last two decimal digits of a whole number.
PluralCategory OrdinalCategory(int32 lastDigit, int32 lastTwoDigits) {
  // The numbers ending in 11, 12 and 13 are the exceptions: 21 has last digit 1 and last two
  // digits 21, so it is kOne, while 111 has 1 and 11 and falls through to kOther.
  if (lastDigit == 1 && lastTwoDigits != 11) return PluralCategory::kOne;
  if (lastDigit == 2 && lastTwoDigits != 12) return PluralCategory::kTwo;
  if (lastDigit == 3 && lastTwoDigits != 13) return PluralCategory::kFew;
  return PluralCategory::kOther;
}

// The callers treat whatever is not cardinal as ordinal, so a stray enum value has to be stopped
// here.
void CheckPluralKind(PluralKind kind) {
  KEEL_CHECKF(kind == PluralKind::kCardinal || kind == PluralKind::kOrdinal,
              "plural kind %d is neither cardinal nor ordinal", int32(kind));
}

GrowableArray<uint8> MakeCategoryList(std::initializer_list<PluralCategory> categories) {
  GrowableArray<uint8> list;
  for (PluralCategory c : categories) list.Add(static_cast<uint8>(c));
  return list;
}

}  // namespace

bool CultureNamesMatch(const WideString& a, const WideString& b) {
  return WideString::Equals(a, b, true);
}

const WideString& CurrencyPlaceholder() {
  static const WideString text(u"\u00A4");
  return text;
}

const WideString& GetBuiltInCultureName() {
  static const WideString name(u"keel");
  return name;
}

const WideString& ReferenceCultureName() {
  static const WideString name(u"en");
  return name;
}

// --- Name chains ---------------------------------------------------------------------------

WideString JoinCultureNameParts(const WideString& language, const WideString& script,
                                const WideString& region) {
  WideString out;
  // Counts one hyphen for each present part. For "zh", "Hans" and "CN" that is 2 + 5 + 3 = 10
  // units, and the reservation adds one for the terminator.
  const int32 length = language.Len() + (script.IsEmpty() ? 0 : script.Len() + 1) +
                       (region.IsEmpty() ? 0 : region.Len() + 1);
  out.CharArray().ReserveAtLeast(length + 1);
  out.AppendUnits(language.Chars(), language.Len());
  for (const WideString* part : {&script, &region}) {
    // An absent part adds neither text nor hyphen, so no doubled or trailing hyphen appears.
    if (part->IsEmpty()) continue;
    out.AppendChar(u'-');
    out.AppendUnits(part->Chars(), part->Len());
  }
  return out;
}

GrowableArray<WideString> BuildCultureNameChain(const WideString& language,
                                                const WideString& script,
                                                const WideString& region) {
  static const WideString none;
  GrowableArray<WideString> chain;
  // Goes from most to least specific: "zh", "Hans", "CN" gives zh-Hans-CN, zh-CN, zh-Hans, zh. The
  // language is added even when empty, so the chain has at least one entry.
  if (!script.IsEmpty() && !region.IsEmpty()) chain.Add(JoinCultureNameParts(language, script, region));
  if (!region.IsEmpty()) chain.Add(JoinCultureNameParts(language, none, region));
  if (!script.IsEmpty()) chain.Add(JoinCultureNameParts(language, script, none));
  chain.Add(language);
  return chain;
}

// --- Table profile -------------------------------------------------------------------------

TableCultureProfile::TableCultureProfile(TableCultureData data) : data_(std::move(data)) {}

WideString TableCultureProfile::GetLocalizedLabel() const {
  // A copy of the label text the data was given: the read is the profile's own, not its caller's.
  const DisplayString::InnerReads inner;
  return data_.labelText.ToString();
}

WideString TableCultureProfile::GetOwnLanguageLabel() const {
  const WideString& label = data_.ownLabel;
  const int32 open = label.Find(u"(", CaseMode::Sensitive);
  // The backward search pairs the first opening parenthesis with the last closing one, which keeps
  // nested parentheses inside the region part.
  const int32 close = label.Find(u")", CaseMode::Sensitive, ScanDirection::Backward);
  if (open < 0 || close < 0) return label;
  // Drops the parenthesis and the one character before it, expected to be a space: in "English
  // (United States)" open is 8, and Left(7) gives "English".
  return label.Left(open - 1);
}

WideString TableCultureProfile::GetOwnRegionLabel() const {
  const WideString& label = data_.ownLabel;
  const int32 open = label.Find(u"(", CaseMode::Sensitive);
  const int32 close = label.Find(u")", CaseMode::Sensitive, ScanDirection::Backward);
  // A label without both parentheses is returned whole, here as well as for the language label.
  if (open < 0 || close < 0) return label;
  // A closing parenthesis before the opening one would make the length below negative.
  if (close < open) return WideString();
  // For "English (United States)" open is 8 and close is 22, so this takes 13 characters from
  // index 9: "United States".
  return label.Mid(open + 1, close - open - 1);
}

const NumberFormattingRules* TableCultureProfile::GetCurrencyFormattingRules(
    const WideString& code) const {
  if (code.IsEmpty()) return &data_.currencyRules;
  {
    // This scope ends before the copy below, so the lock is free while the rules are prepared.
    ScopedLock lock(currencyLock_);
    if (const CountedRef<NumberFormattingRules>* found = currencyRulesByCode_.Find(code)) {
      // The map holds references to separately allocated rules and never drops an entry, so the
      // returned pointer survives later insertions and lives as long as the profile.
      return found->Get();
    }
  }
  // The copy and the replacements run outside the lock; a second look under the lock keeps
  // one entry per code when two threads ask at once.
  NumberFormattingRules prepared = data_.currencyRules;
  const char16* placeholder = CurrencyPlaceholder().Chars();
  for (WideString* affix : {&prepared.negativePrefix, &prepared.negativeSuffix,
                            &prepared.positivePrefix, &prepared.positiveSuffix}) {
    affix->ReplaceInPlace(placeholder, code.Chars(), CaseMode::Sensitive);
  }
  ScopedLock lock(currencyLock_);
  if (const CountedRef<NumberFormattingRules>* found = currencyRulesByCode_.Find(code)) {
    // Another thread added the code in the meantime. Its entry wins and the prepared copy is
    // discarded, so both callers get the same pointer.
    return found->Get();
  }
  currencyRulesByCode_.Add(code, MakeCounted<NumberFormattingRules>(std::move(prepared)));
  const CountedRef<NumberFormattingRules>* added = currencyRulesByCode_.Find(code);
  KEEL_CHECK_MSG(added != nullptr, "the currency rules entry is missing after its insertion");
  return added->Get();
}

PluralCategory TableCultureProfile::GetPluralCategory(double value, PluralKind kind) const {
  // Written as a negated comparison, so NaN passes this check and reaches the kOther return below,
  // as positive infinity does. Negative infinity fails here.
  KEEL_CHECKF(!(value < 0.0), "negative plural input %g", value);
  CheckPluralKind(kind);
  if (!std::isfinite(value)) return PluralCategory::kOther;
  // The fraction is dropped before the rules apply: 1.9 counts as 1 and gives the cardinal kOne,
  // while 0.5 counts as 0 and gives kOther.
  const double whole = std::trunc(value);
  if (kind == PluralKind::kCardinal) return CardinalCategory(whole == 1.0);
  // Beyond the int64 range the last digits come from the double itself.
  const int32 lastTwo = whole < kTwoTo63 ? static_cast<int32>(static_cast<int64>(whole) % 100)
                                         : static_cast<int32>(std::fmod(whole, 100.0));
  // For 1022.0 lastTwo is 22 and the last digit 2, which gives kTwo. For 1012.0 lastTwo is 12,
  // which gives kOther.
  return OrdinalCategory(lastTwo % 10, lastTwo);
}

PluralCategory TableCultureProfile::GetPluralCategoryOfInt(int32 value, PluralKind kind) const {
  KEEL_CHECKF(value >= 0, "negative plural input %d", value);
  CheckPluralKind(kind);
  if (kind == PluralKind::kCardinal) return CardinalCategory(value == 1);
  return OrdinalCategory(value % 10, value % 100);
}

const GrowableArray<uint8>& TableCultureProfile::GetValidPluralCategories(PluralKind kind) const {
  static const GrowableArray<uint8> cardinal =
      MakeCategoryList({PluralCategory::kOne, PluralCategory::kOther});
  static const GrowableArray<uint8> ordinal = MakeCategoryList(
      {PluralCategory::kOne, PluralCategory::kTwo, PluralCategory::kFew, PluralCategory::kOther});
  // Has to precede the selection, which would hand out the ordinal list for an invalid kind. Both
  // lists are static, so the returned reference outlives the profile.
  CheckPluralKind(kind);
  return kind == PluralKind::kCardinal ? cardinal : ordinal;
}

// --- Sources and the mirrored profile ------------------------------------------------------

CultureHoldingSource::CultureHoldingSource(CountedRef<Culture> culture)
    : culture_(std::move(culture)) {
  // The forwarding accessors below dereference the culture without a test of their own and rely on
  // this check.
  KEEL_CHECK_MSG(!culture_.IsEmpty(), "a culture source needs a culture");
}
// This and the accessors below return copies of the culture's stored strings, so a label read
// after RefreshLabels is the refreshed one.
WideString CultureHoldingSource::GetLocalizedLabel() const { return culture_->GetLocalizedLabel(); }
WideString CultureHoldingSource::GetReferenceLabel() const { return culture_->GetReferenceLabel(); }
WideString CultureHoldingSource::GetName() const { return culture_->GetName(); }
WideString CultureHoldingSource::GetOwnLabel() const { return culture_->GetOwnLabel(); }
WideString CultureHoldingSource::GetLanguageCodeA3() const { return culture_->GetLanguageCodeA3(); }
WideString CultureHoldingSource::GetLanguageCodeB3() const { return culture_->GetLanguageCodeB3(); }
WideString CultureHoldingSource::GetLanguageCode() const { return culture_->GetLanguageCode(); }
WideString CultureHoldingSource::GetOwnLanguageLabel() const {
  return culture_->GetOwnLanguageLabel();
}
WideString CultureHoldingSource::GetOwnRegionLabel() const { return culture_->GetOwnRegionLabel(); }
WideString CultureHoldingSource::GetRegionCode() const { return culture_->GetRegionCode(); }
WideString CultureHoldingSource::GetScriptCode() const { return culture_->GetScriptCode(); }
WideString CultureHoldingSource::GetExtraCode() const { return culture_->GetExtraCode(); }
bool CultureHoldingSource::GetOptionFlag() const { return culture_->GetOptionFlag(); }

namespace {

// Takes strings from the culture, whose labels already have their replacements, and rules and
// identifiers from its profile. Everything is copied, so the result does not point into the
// source.
TableCultureData MirroredData(const CultureSource& source) {
  const CountedRef<Culture> culture = source.GetCulture();
  KEEL_CHECK_MSG(!culture.IsEmpty(), "a mirrored culture needs the source's culture");
  const CultureProfile& profile = culture->GetProfile();
  TableCultureData data;
  // The empty code selects the rules that still hold the placeholder. The mirror needs those to
  // build its own rules for each currency code.
  data.currencyRules = *profile.GetCurrencyFormattingRules(WideString());
  data.percentRules = *profile.GetPercentFormattingRules();
  data.decimalRules = *profile.GetDecimalFormattingRules();
  data.lcid = profile.GetLcid();
  data.secondaryId = profile.GetSecondaryId();
  data.optionFlag = culture->GetOptionFlag() ? 1 : 0;
  data.referenceLabel = culture->GetReferenceLabel();
  data.name = culture->GetName();
  data.ownLabel = culture->GetOwnLabel();
  data.languageCodeA3 = culture->GetLanguageCodeA3();
  data.languageCodeB3 = culture->GetLanguageCodeB3();
  data.languageCode = culture->GetLanguageCode();
  // The label is already resolved text here, so it is stored as culture invariant and not as a
  // keyed text.
  data.labelText = LocalizedText::AsCultureInvariantCopy(culture->GetLocalizedLabel());
  return data;
}

}  // namespace

// C++ builds the base before the members, so MirroredData reads the source before the move into
// source_ empties it.
MirroredCultureProfile::MirroredCultureProfile(
    CountedRef<CultureSource, RefMode::kSingleThreaded> source)
    : TableCultureProfile(MirroredData(*source)), source_(std::move(source)) {}

// --- Culture -------------------------------------------------------------------------------

Culture::Culture(std::unique_ptr<CultureProfile> profile) : profile_(std::move(profile)) {
  KEEL_CHECK_MSG(profile_ != nullptr, "a culture needs a profile");
  name_ = profile_->GetName();
  languageCodeA3_ = profile_->GetLanguageCodeA3();
  languageCodeB3_ = profile_->GetLanguageCodeB3();
  languageCode_ = profile_->GetLanguageCode();
  regionCode_ = profile_->GetRegionCode();
  scriptCode_ = profile_->GetScriptCode();
  extraCode_ = profile_->GetExtraCode();
  optionFlag_ = profile_->GetOptionFlag() ? 1 : 0;
  // Must stay last: the own labels are adjusted by the name chain, which is built from the
  // language, script and region codes set above.
  RefreshLabels(nullptr, 0, true);
}

CountedRef<Culture> Culture::MakeShared(std::unique_ptr<CultureProfile> profile) {
  KEEL_CHECK_MSG(profile != nullptr, "a culture needs a profile");
  return CountedRef<Culture>::Own(new Culture(std::move(profile)));
}

namespace {

// Removes the sign, because the profile treats a negative value as a checked error.
double Magnitude(double value) { return std::fabs(value); }

}  // namespace

PluralCategory Culture::GetPluralCategory(float value, PluralKind kind) const {
  return profile_->GetPluralCategory(Magnitude(static_cast<double>(value)), kind);
}
PluralCategory Culture::GetPluralCategory(double value, PluralKind kind) const {
  return profile_->GetPluralCategory(Magnitude(value), kind);
}
PluralCategory Culture::GetPluralCategory(int64 value, PluralKind kind) const {
  // Converts before taking the magnitude: the lowest int64 has no positive int64 counterpart, but
  // its magnitude 2^63 fits a double exactly.
  return profile_->GetPluralCategory(Magnitude(static_cast<double>(value)), kind);
}
PluralCategory Culture::GetPluralCategory(uint64 value, PluralKind kind) const {
  // An unsigned value needs no Magnitude. It can reach 2^63 and beyond, where the table profile
  // takes the last digits with fmod.
  return profile_->GetPluralCategory(static_cast<double>(value), kind);
}

GrowableArray<WideString> Culture::GetNameChain() const {
  return BuildCultureNameChain(languageCode_, scriptCode_, regionCode_);
}

void Culture::RefreshLabels(const WideString* cultureNames, int32 nameCount, bool all) {
  // Starts again from the profile's text each time, so repeated refreshes do not stack
  // replacements on an already altered label.
  localizedLabel_ = profile_->GetLocalizedLabel();
  ApplyCultureTextReplacements(cultureNames, nameCount, localizedLabel_);
  if (!all) return;
  referenceLabel_ = profile_->GetReferenceLabel();
  // The reference label uses the replacements of the reference culture, not those of the names
  // passed in.
  ApplyCultureTextReplacements(&ReferenceCultureName(), 1, referenceLabel_);
  const GrowableArray<WideString> chain = GetNameChain();
  ownLabel_ = profile_->GetOwnLabel();
  ownLanguageLabel_ = profile_->GetOwnLanguageLabel();
  ownRegionLabel_ = profile_->GetOwnRegionLabel();
  // The own labels use this culture's name chain, so replacements for a broader name such as the
  // bare language can apply too.
  for (WideString* label : {&ownLabel_, &ownLanguageLabel_, &ownRegionLabel_}) {
    ApplyCultureTextReplacements(chain.Data(), chain.Count(), *label);
  }
}

// --- The invariant culture -----------------------------------------------------------------

CountedRef<Culture> MakeInvariantCulture() {
  static const char16 kLabel[] = u"Invariant Language (Invariant Country)";
  // The array size includes the terminator, hence 39 for 38 characters.
  static_assert(sizeof(kLabel) / sizeof(char16) == 39, "the invariant label has 38 characters");
  TableCultureData data;
  // Only this label is keyed and can follow the localization tables. The reference and own labels
  // are the fixed string.
  data.labelText = LocalizedText::FromKey(kLabel, kCultureLabelNamespace, kInvariantCultureLabelKey);
  data.referenceLabel = kLabel;
  data.secondaryId = 1033;
  data.lcid = 1033;
  // The "Language (Region)" shape lets the table profile split it into "Invariant Language" and
  // "Invariant Country".
  data.ownLabel = kLabel;
  data.languageCodeA3 = u"ivl";
  data.languageCodeB3 = u"ivl";
  data.languageCode = u"iv";
  data.decimalRules = *GetInvariantNumberFormattingRules();
  // Percent and currency rules start as copies of the decimal rules and change only affixes, so
  // the decimal rules must be set first.
  data.percentRules = data.decimalRules;
  data.percentRules.negativeSuffix = u"%";
  data.percentRules.positiveSuffix = u"%";
  data.currencyRules = data.decimalRules;
  // The character after the minus must equal CurrencyPlaceholder(), or GetCurrencyFormattingRules
  // would find nothing to replace in negative amounts.
  data.currencyRules.negativePrefix = u"-\u00A4";
  data.currencyRules.positivePrefix = CurrencyPlaceholder();
  return Culture::MakeShared(std::make_unique<TableCultureProfile>(std::move(data)));
}

}  // namespace keel
