// The fixed texts of the text-value code: the keywords of the literal string form and the
// default join separator. Their lengths are fixed by the forms that use them.
#pragma once

#include "keel/platform/types.h"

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
