// The error texts of the expression evaluator, each with its namespace, key and source text,
// and the one place that turns them into the text a caller receives.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

// A user-facing message: the namespace and key it is localized under, and its source text.
// Patterns name their arguments {0}, {1}, ...
struct ExpressionMessage {
  const char16* nameSpace;
  const char16* key;
  const char16* source;
};

// The text of a message; with arguments, {i} is replaced by args[i].
WideString ExpressionMessageText(const ExpressionMessage& message);
WideString ExpressionMessageText(const ExpressionMessage& message, const WideString* args,
                                 int32 argCount);

namespace expression_messages {

// Messages of the plain-number evaluator.
inline constexpr ExpressionMessage kDivisionByZero = {u"Expression", u"DivisionByZero",
                                                      u"Division by zero."};
inline constexpr ExpressionMessage kModuloByZero = {u"Expression", u"ModuloByZero",
                                                    u"Modulo by zero."};
inline constexpr ExpressionMessage kResultNotNumber = {u"Expression", u"ResultNotNumber",
                                                       u"The expression does not give a number."};

// Messages of the unit evaluator.
inline constexpr ExpressionMessage kUnitDivisionByZero = {u"UnitExpression", u"DivisionByZero",
                                                          u"Division by zero."};
inline constexpr ExpressionMessage kUnitResultNotNumber = {
    u"UnitExpression", u"ResultNotNumber", u"The expression does not give a number."};
inline constexpr ExpressionMessage kAddMismatch = {
    u"UnitExpression", u"AddMismatch", u"Cannot add a value in {0} to a value in {1}."};
inline constexpr ExpressionMessage kSubtractMismatch = {
    u"UnitExpression", u"SubtractMismatch", u"Cannot subtract a value in {0} from a value in {1}."};
inline constexpr ExpressionMessage kMultiplyUnits = {
    u"UnitExpression", u"MultiplyUnits", u"Cannot multiply two numbers that both have units."};
inline constexpr ExpressionMessage kDivideByUnit = {
    u"UnitExpression", u"DivideByUnit", u"Cannot divide by a number that has a unit."};

// Messages of reading and converting a text, shared by every evaluator.
inline constexpr ExpressionMessage kUnexpectedText = {u"Expression", u"UnexpectedText",
                                                      u"Unexpected text at position {0}: \"{1}\"."};
inline constexpr ExpressionMessage kNumberTooLong = {u"Expression", u"NumberTooLong",
                                                     u"The number at position {0} is too long."};
inline constexpr ExpressionMessage kNumberOutOfRange = {
    u"Expression", u"NumberOutOfRange", u"The number at position {0} is too large."};
inline constexpr ExpressionMessage kTextTooLong = {u"Expression", u"TextTooLong",
                                                   u"The expression is too long."};
inline constexpr ExpressionMessage kOperandExpected = {
    u"Expression", u"OperandExpected", u"An operand is missing before position {0}."};
inline constexpr ExpressionMessage kOperatorExpected = {
    u"Expression", u"OperatorExpected", u"An operator is missing before position {0}."};
inline constexpr ExpressionMessage kUnmatchedClose = {
    u"Expression", u"UnmatchedClose", u"The bracket at position {0} closes nothing."};
inline constexpr ExpressionMessage kMissingClose = {
    u"Expression", u"MissingClose", u"The bracket at position {0} is never closed."};
inline constexpr ExpressionMessage kNestedTooDeep = {
    u"Expression", u"NestedTooDeep", u"Brackets are nested too deeply at position {0}."};
inline constexpr ExpressionMessage kIncomplete = {u"Expression", u"Incomplete",
                                                  u"The expression is incomplete."};
inline constexpr ExpressionMessage kResultWrongType = {
    u"Expression", u"ResultWrongType", u"The expression does not give a value of the expected type."};
inline constexpr ExpressionMessage kBinaryNotApplicable = {
    u"Expression", u"BinaryOperatorNotApplicable",
    u"The operator \"{0}\" cannot be applied to \"{1}\" and \"{2}\"."};
inline constexpr ExpressionMessage kPrefixNotApplicable = {
    u"Expression", u"PrefixOperatorNotApplicable",
    u"The operator \"{0}\" cannot be applied to \"{1}\"."};
inline constexpr ExpressionMessage kPostfixNotApplicable = {
    u"Expression", u"PostfixOperatorNotApplicable",
    u"The operator \"{0}\" cannot follow \"{1}\"."};

}  // namespace expression_messages

}  // namespace keel
