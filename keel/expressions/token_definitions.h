// The token readers of the evaluators: the fixed symbols, numbers, numbers followed by a unit
// name, and the number readers behind them.
#pragma once

#include <optional>

#include "keel/expressions/expression_number_rules.h"
#include "keel/expressions/expression_tokens.h"
#include "keel/expressions/tokens/token_list.h"
#include "keel/expressions/units.h"

namespace keel {

// The fixed text of each symbol token.
template <typename T>
struct SymbolText;
template <> struct SymbolText<GroupOpenToken> { static constexpr const char16* kText = u"("; };
template <> struct SymbolText<GroupCloseToken> { static constexpr const char16* kText = u")"; };
template <> struct SymbolText<AddToCurrentToken> { static constexpr const char16* kText = u"+="; };
template <> struct SymbolText<SubtractFromCurrentToken> { static constexpr const char16* kText = u"-="; };
template <> struct SymbolText<MultiplyCurrentToken> { static constexpr const char16* kText = u"*="; };
template <> struct SymbolText<DivideCurrentToken> { static constexpr const char16* kText = u"/="; };
template <> struct SymbolText<PlusToken> { static constexpr const char16* kText = u"+"; };
template <> struct SymbolText<MinusToken> { static constexpr const char16* kText = u"-"; };
template <> struct SymbolText<MultiplyToken> { static constexpr const char16* kText = u"*"; };
template <> struct SymbolText<DivideToken> { static constexpr const char16* kText = u"/"; };
template <> struct SymbolText<ModuloToken> { static constexpr const char16* kText = u"%"; };
template <> struct SymbolText<SquareRootToken> { static constexpr const char16* kText = u"sqrt"; };
template <> struct SymbolText<PowerToken> { static constexpr const char16* kText = u"^"; };

// Adds a token of type T when T's text is at the cursor.
template <typename T>
OptionalErrorText ReadSymbolToken(ExpressionTokenList& list) {
  if (const std::optional<TokenTextRange> range = list.MatchText(SymbolText<T>::kText)) {
    list.AddNewToken<T>(*range);
  }
  return std::nullopt;
}

// Appends the symbol reader of T with the unit its text begins with.
template <typename T>
void AddSymbolReader(TokenReaderList& readers) {
  readers.Add(&ReadSymbolToken<T>, SymbolText<T>::kText[0]);
}

// A number read at the cursor: its range (none when there is no number), its value, and how
// the reading went.
struct NumberTokenReading {
  std::optional<TokenTextRange> range;
  double value;
  NumberReadStatus status;
};

// One number at the cursor with one rule set.
NumberTokenReading ReadNumberWithRules(const ExpressionTokenList& list,
                                       const ExpressionNumberRules& rules);
// The number read with both rule sets; the reading that covers more text wins, a tie goes to a.
NumberTokenReading ReadLongerNumber(const ExpressionTokenList& list, const ExpressionNumberRules& a,
                                    const ExpressionNumberRules& b);
NumberTokenReading ReadNumberConfiguredRules(const ExpressionTokenList& list);
NumberTokenReading ReadNumberInvariantRules(const ExpressionTokenList& list);
NumberTokenReading ReadNumberEitherRules(const ExpressionTokenList& list);

// Number readers: a number written with the configured or the invariant rules (the longer
// reading wins) becomes a NumberToken. A number too long to read, or too large, is an error.
OptionalErrorText ReadNumberToken(ExpressionTokenList& list);
OptionalErrorText ReadNumberTokenWithRules(ExpressionTokenList& list,
                                           const ExpressionNumberRules& rules);
OptionalErrorText ReadNumberTokenConfiguredRules(ExpressionTokenList& list);
OptionalErrorText ReadNumberTokenInvariantRules(ExpressionTokenList& list);

// A number as ReadNumberToken reads it, followed directly by the longest unit name of
// UnitParseTable that matches, becomes a NumberWithUnitToken (NoUnit when no name follows).
OptionalErrorText ReadNumberWithUnitToken(ExpressionTokenList& list);

// The unit names that may follow a number, in the order they are tried.
struct UnitNameEntry {
  const char16* name;
  UnitCode unit;
};
inline constexpr int32 kUnitParseTableSize = 117;
extern const UnitNameEntry UnitParseTable[kUnitParseTableSize];

// The unit of a whole name, compared without case in table order; found is false for a null
// or empty name and for a name no entry has (unit is then NoUnit).
struct UnitNameLookup {
  UnitCode unit;
  bool found;
};
UnitNameLookup UnitFromName(const char16* name);

}  // namespace keel
