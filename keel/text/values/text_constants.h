// The fixed texts of the text-value code: the keywords of the literal string form and the
// default join separator. Their lengths are fixed by the forms that use them.
#pragma once

#include "keel/base/types.h"

namespace keel {

inline constexpr const char16* kKeywordInvariant = u"LITERAL";                   // 7
inline constexpr const char16* kKeywordKeyedWithNamespace = u"KEYEDTEXT";        // 9
inline constexpr const char16* kKeywordKeyed = u"KEYTEXT";                       // 7
inline constexpr const char16* kKeywordNamedFormat = u"TEXT_FORMAT_BY_NAME";     // 19
inline constexpr const char16* kKeywordOrderedFormat = u"TEXT_FORMAT_POSITIONS"; // 21
inline constexpr const char16* kKeywordNumber = u"DECIMAL_VALUE";                // 13
inline constexpr const char16* kKeywordPercent = u"PERCENT_AMOUNT";              // 14
inline constexpr const char16* kKeywordCurrency = u"CURRENCY_AMOUNT";            // 15
inline constexpr const char16* kKeywordDateTime = u"DATE_TIME_VALUE";            // 15
inline constexpr const char16* kKeywordDate = u"DATE_OF_DAY";                    // 11
inline constexpr const char16* kKeywordTime = u"TIME_OF_DAY";                    // 11
inline constexpr const char16* kKeywordToLower = u"LOWERCASE_TEXT";              // 14
inline constexpr const char16* kKeywordToUpper = u"UPPERCASE_TEXT";              // 14
inline constexpr const char16* kKeywordTextTable = u"TABLEREF";                  // 8

// Read only: a wrapper around one quoted string.
inline constexpr const char16* kKeywordStringWrapper = u"QSTR";                  // 4

// Suffixes of the number and percent keywords: default options, default options without
// grouping, other options (a settings chain follows the value).
inline constexpr const char16* kNumberSuffixGrouped = u"_DEFAULT";               // 8
inline constexpr const char16* kNumberSuffixUngrouped = u"_NO_GROUPS";           // 10
inline constexpr const char16* kNumberSuffixCustom = u"_OPTION";                 // 7
// Suffixes of the date keywords: the implicit time zone (not written), or a written one.
inline constexpr const char16* kDateSuffixImplicitZone = u"_CLOCK";              // 6
inline constexpr const char16* kDateSuffixExplicitZone = u"_TZ_";                // 4
inline constexpr const char16* kImplicitTimeZoneName = u"Local/Clock";           // 11

// Qualified keywords of enum values; a value outside the range gets the fallback keyword,
// which the reader refuses.
inline constexpr const char16* kRoundingModeQualifier = u"RoundingModes::";      // 15
inline constexpr const char16* kRoundingModeKeywords[] = {
    u"TiesToEven", u"TiesAwayFromZero", u"TiesTowardZero", u"AwayFromZero",
    u"TowardZero", u"Floor",            u"Ceiling",
};
inline constexpr const char16* kDateTimeStyleQualifier = u"DateTimeStyles::";    // 16
inline constexpr const char16* kDateTimeStyleKeywords[] = {u"Standard", u"Brief", u"Middle",
                                                           u"Extended", u"Complete"};
inline constexpr const char16* kArgumentEnumQualifier = u"ChoiceValue::";        // 13
inline constexpr const char16* kArgumentEnumKeywords[] = {u"First", u"Second", u"Third"};
inline constexpr const char16* kFallbackEnumKeyword = u"Unknown";
inline constexpr const char16* kKeywordTrue = u"true";                           // 4
inline constexpr const char16* kKeywordFalse = u"false";                         // 5

// Items of a settings chain, in the order they are written.
inline constexpr const char16* kSettingNameAlwaysSign = u"ShowPlusSigns";                    // 13
inline constexpr const char16* kSettingNameUseGrouping = u"WithDigitGroup";                  // 14
inline constexpr const char16* kSettingNameRoundingMode = u"RoundWithPolicy";                // 15
inline constexpr const char16* kSettingNameMinimumIntegralDigits = u"LeastWholeDigitsRequired";    // 24
inline constexpr const char16* kSettingNameMaximumIntegralDigits = u"MostWholeDigitsPermitted";    // 24
inline constexpr const char16* kSettingNameMinimumFractionalDigits = u"LeastFractionDigitsToWrite";  // 26
inline constexpr const char16* kSettingNameMaximumFractionalDigits = u"MostFractionDigitsToOutput";  // 26

// Every keyword of the literal form, for the prefix test.
inline constexpr const char16* kTextLiteralKeywords[] = {
    kKeywordInvariant, kKeywordKeyedWithNamespace, kKeywordKeyed,   kKeywordNamedFormat,
    kKeywordOrderedFormat, kKeywordNumber,         kKeywordPercent, kKeywordCurrency,
    kKeywordDateTime,  kKeywordDate,               kKeywordTime,    kKeywordToLower,
    kKeywordToUpper,   kKeywordTextTable,
};

// The separator of LocalizedText::JoinWithDefaultSeparator (two characters).
inline constexpr const char16* kDefaultJoinSeparator = u", ";

}  // namespace keel
