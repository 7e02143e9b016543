// Cultures: the shared object for one language-and-region setting (names, codes, labels,
// number rules, plural rules), the profiles that supply its data, and the invariant culture.
#pragma once

#include <memory>

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"
#include "keel/text/culture/number_formatting_rules.h"
#include "keel/text/values/localized_text.h"

namespace keel {

class Culture;

enum class PluralKind : uint8 { kCardinal = 0, kOrdinal = 1 };

// The six categories of the Unicode CLDR plural rules, in their fixed order.
enum class PluralCategory : uint8 { kZero = 0, kOne = 1, kTwo = 2, kFew = 3, kMany = 4, kOther = 5 };

// The data behind one culture. String operations return new strings.
class CultureProfile {
 public:
  virtual ~CultureProfile() = default;

  virtual WideString GetLocalizedLabel() const = 0;
  virtual WideString GetReferenceLabel() const = 0;
  virtual int32 GetSecondaryId() const = 0;
  virtual int32 GetLcid() const = 0;
  virtual WideString GetName() const = 0;
  virtual WideString GetOwnLabel() const = 0;
  virtual WideString GetLanguageCodeA3() const = 0;
  virtual WideString GetLanguageCodeB3() const = 0;
  virtual WideString GetLanguageCode() const = 0;
  virtual WideString GetOwnLanguageLabel() const = 0;
  virtual WideString GetOwnRegionLabel() const = 0;
  virtual WideString GetRegionCode() const = 0;
  virtual WideString GetScriptCode() const = 0;
  virtual WideString GetExtraCode() const = 0;
  virtual bool GetOptionFlag() const = 0;
  virtual const NumberFormattingRules* GetDecimalFormattingRules() const = 0;
  virtual const NumberFormattingRules* GetPercentFormattingRules() const = 0;
  // The rules for one currency; the pointer stays valid as long as the profile.
  virtual const NumberFormattingRules* GetCurrencyFormattingRules(const WideString& code) const = 0;
  // The value must not be negative (a checked error); a kind other than cardinal and ordinal
  // is a checked error.
  virtual PluralCategory GetPluralCategory(double value, PluralKind kind) const = 0;
  virtual PluralCategory GetPluralCategoryOfInt(int32 value, PluralKind kind) const = 0;
  virtual const GrowableArray<uint8>& GetValidPluralCategories(PluralKind kind) const = 0;
};

// What a table profile is built from.
struct TableCultureData {
  // The label in the current text culture: its display string, so a keyed label follows the
  // localization tables.
  LocalizedText labelText;
  WideString referenceLabel;
  int32 secondaryId = 0;
  int32 lcid = 0;
  WideString name;
  WideString ownLabel;  // "Language (Region)" or a single label
  WideString languageCodeA3;
  WideString languageCodeB3;
  WideString languageCode;
  NumberFormattingRules decimalRules;
  NumberFormattingRules percentRules;
  // Its affixes hold CurrencyPlaceholder() where the currency code belongs.
  NumberFormattingRules currencyRules;
  uint8 optionFlag = 0;
};

// A profile whose data is held in fields, with the English (CLDR) plural rules for whole
// numbers and a cache of currency rules per code. Region, script and extra codes are empty.
class TableCultureProfile : public CultureProfile {
 public:
  explicit TableCultureProfile(TableCultureData data);

  WideString GetLocalizedLabel() const override;
  WideString GetReferenceLabel() const override { return data_.referenceLabel; }
  int32 GetSecondaryId() const override { return data_.secondaryId; }
  int32 GetLcid() const override { return data_.lcid; }
  WideString GetName() const override { return data_.name; }
  WideString GetOwnLabel() const override { return data_.ownLabel; }
  WideString GetLanguageCodeA3() const override { return data_.languageCodeA3; }
  WideString GetLanguageCodeB3() const override { return data_.languageCodeB3; }
  WideString GetLanguageCode() const override { return data_.languageCode; }
  WideString GetOwnLanguageLabel() const override;
  WideString GetOwnRegionLabel() const override;
  WideString GetRegionCode() const override { return WideString(); }
  WideString GetScriptCode() const override { return WideString(); }
  WideString GetExtraCode() const override { return WideString(); }
  bool GetOptionFlag() const override { return data_.optionFlag != 0; }
  const NumberFormattingRules* GetDecimalFormattingRules() const override {
    return &data_.decimalRules;
  }
  const NumberFormattingRules* GetPercentFormattingRules() const override {
    return &data_.percentRules;
  }
  // An empty code gives the placeholder rules themselves; each other code (without case) gets
  // rules of its own, built once, whose affixes hold the code as first asked for.
  const NumberFormattingRules* GetCurrencyFormattingRules(const WideString& code) const override;
  PluralCategory GetPluralCategory(double value, PluralKind kind) const override;
  PluralCategory GetPluralCategoryOfInt(int32 value, PluralKind kind) const override;
  const GrowableArray<uint8>& GetValidPluralCategories(PluralKind kind) const override;

 private:
  TableCultureData data_;
  mutable HashMap<WideString, CountedRef<NumberFormattingRules>> currencyRulesByCode_;
  mutable Lock currencyLock_;
};

// The source a mirrored culture copies: a culture and its strings.
class CultureSource {
 public:
  virtual ~CultureSource() = default;
  virtual CountedRef<Culture> GetCulture() const = 0;
  virtual WideString GetLocalizedLabel() const = 0;
  virtual WideString GetReferenceLabel() const = 0;
  virtual WideString GetName() const = 0;
  virtual WideString GetOwnLabel() const = 0;
  virtual WideString GetLanguageCodeA3() const = 0;
  virtual WideString GetLanguageCodeB3() const = 0;
  virtual WideString GetLanguageCode() const = 0;
  virtual WideString GetOwnLanguageLabel() const = 0;
  virtual WideString GetOwnRegionLabel() const = 0;
  virtual WideString GetRegionCode() const = 0;
  virtual WideString GetScriptCode() const = 0;
  virtual WideString GetExtraCode() const = 0;
  virtual bool GetOptionFlag() const = 0;
};

// A source that answers with the fields of the culture it holds.
class CultureHoldingSource : public CultureSource {
 public:
  explicit CultureHoldingSource(CountedRef<Culture> culture);
  CountedRef<Culture> GetCulture() const override { return culture_; }
  WideString GetLocalizedLabel() const override;
  WideString GetReferenceLabel() const override;
  WideString GetName() const override;
  WideString GetOwnLabel() const override;
  WideString GetLanguageCodeA3() const override;
  WideString GetLanguageCodeB3() const override;
  WideString GetLanguageCode() const override;
  WideString GetOwnLanguageLabel() const override;
  WideString GetOwnRegionLabel() const override;
  WideString GetRegionCode() const override;
  WideString GetScriptCode() const override;
  WideString GetExtraCode() const override;
  bool GetOptionFlag() const override;

 private:
  CountedRef<Culture> culture_;
};

// A table profile whose numbers, identifiers and rules are copied from a source's culture and
// whose strings are asked of the source each time. The source reference is counted without
// atomics: the profile is built and destroyed on one thread.
class MirroredCultureProfile : public TableCultureProfile {
 public:
  explicit MirroredCultureProfile(CountedRef<CultureSource, RefMode::kSingleThreaded> source);

  WideString GetLocalizedLabel() const override { return source_->GetLocalizedLabel(); }
  WideString GetReferenceLabel() const override { return source_->GetReferenceLabel(); }
  WideString GetName() const override { return source_->GetName(); }
  WideString GetOwnLabel() const override { return source_->GetOwnLabel(); }
  WideString GetLanguageCodeA3() const override { return source_->GetLanguageCodeA3(); }
  WideString GetLanguageCodeB3() const override { return source_->GetLanguageCodeB3(); }
  WideString GetLanguageCode() const override { return source_->GetLanguageCode(); }
  WideString GetOwnLanguageLabel() const override { return source_->GetOwnLanguageLabel(); }
  WideString GetOwnRegionLabel() const override { return source_->GetOwnRegionLabel(); }
  WideString GetRegionCode() const override { return source_->GetRegionCode(); }
  WideString GetScriptCode() const override { return source_->GetScriptCode(); }
  WideString GetExtraCode() const override { return source_->GetExtraCode(); }
  bool GetOptionFlag() const override { return source_->GetOptionFlag(); }

 private:
  CountedRef<CultureSource, RefMode::kSingleThreaded> source_;
};

// One culture, shared through CountedRef. Strings are copied from the profile when the culture
// is built (labels again by RefreshLabels); numbers, identifiers and rules are asked of the
// profile each time. Accessors take no lock.
class Culture {
 public:
  // The culture takes the profile; a null profile is a checked error.
  explicit Culture(std::unique_ptr<CultureProfile> profile);
  Culture(const Culture&) = delete;
  Culture& operator=(const Culture&) = delete;

  static CountedRef<Culture> MakeShared(std::unique_ptr<CultureProfile> profile);

  const CultureProfile& GetProfile() const { return *profile_; }
  const WideString& GetName() const { return name_; }
  const WideString& GetLocalizedLabel() const { return localizedLabel_; }
  const WideString& GetReferenceLabel() const { return referenceLabel_; }
  const WideString& GetOwnLabel() const { return ownLabel_; }
  const WideString& GetLanguageCodeA3() const { return languageCodeA3_; }
  const WideString& GetLanguageCodeB3() const { return languageCodeB3_; }
  const WideString& GetLanguageCode() const { return languageCode_; }
  const WideString& GetOwnLanguageLabel() const { return ownLanguageLabel_; }
  const WideString& GetRegionCode() const { return regionCode_; }
  const WideString& GetOwnRegionLabel() const { return ownRegionLabel_; }
  const WideString& GetScriptCode() const { return scriptCode_; }
  const WideString& GetExtraCode() const { return extraCode_; }
  bool GetOptionFlag() const { return optionFlag_ != 0; }

  int32 GetLcid() const { return profile_->GetLcid(); }
  int32 GetSecondaryId() const { return profile_->GetSecondaryId(); }
  const NumberFormattingRules* GetDecimalFormattingRules() const {
    return profile_->GetDecimalFormattingRules();
  }
  const NumberFormattingRules* GetPercentFormattingRules() const {
    return profile_->GetPercentFormattingRules();
  }
  const NumberFormattingRules* GetCurrencyFormattingRules(const WideString& code) const {
    return profile_->GetCurrencyFormattingRules(code);
  }
  // The category of the value's magnitude (-1 and 1 fall in the same category).
  PluralCategory GetPluralCategory(float value, PluralKind kind) const;
  PluralCategory GetPluralCategory(double value, PluralKind kind) const;
  PluralCategory GetPluralCategory(int64 value, PluralKind kind) const;
  PluralCategory GetPluralCategory(uint64 value, PluralKind kind) const;
  const GrowableArray<uint8>& GetValidPluralCategories(PluralKind kind) const {
    return profile_->GetValidPluralCategories(kind);
  }
  // language-script-region, language-region, language-script, language (present parts only).
  GrowableArray<WideString> GetNameChain() const;

  // Re-reads the localized label (replacements of the given culture names and of rules
  // without one) and, with all, the reference and own labels. Rewrites shared fields: run it
  // while no other thread reads this culture's labels.
  void RefreshLabels(const WideString* cultureNames, int32 nameCount, bool all);

 private:
  std::unique_ptr<CultureProfile> profile_;
  WideString localizedLabel_;
  WideString referenceLabel_;
  WideString name_;
  WideString ownLabel_;
  WideString languageCodeA3_;
  WideString languageCodeB3_;
  WideString languageCode_;
  WideString ownLanguageLabel_;
  WideString regionCode_;
  WideString ownRegionLabel_;
  WideString scriptCode_;
  WideString extraCode_;
  uint8 optionFlag_ = 0;
};

GrowableArray<WideString> BuildCultureNameChain(const WideString& language,
                                                const WideString& script,
                                                const WideString& region);
// The language and each present part after a '-'.
WideString JoinCultureNameParts(const WideString& language, const WideString& script,
                                const WideString& region);

// Two culture names match when both are empty or they are equal ignoring case.
bool CultureNamesMatch(const WideString& a, const WideString& b);

// The character that currency rules hold where the currency code belongs.
const WideString& CurrencyPlaceholder();
// The four-character name of the built-in culture.
const WideString& GetBuiltInCultureName();
// The two-character culture whose labels the reference labels are.
const WideString& ReferenceCultureName();

// A new invariant culture: empty name, lcid 1033, the invariant number rules.
CountedRef<Culture> MakeInvariantCulture();

}  // namespace keel
