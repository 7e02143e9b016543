// The token types of the evaluator: numbers, numbers with units, the operators, the leading
// current-value operators and the group brackets.
#pragma once

#include "keel/expressions/tokens/keyed_callable.h"
#include "keel/expressions/tokens/token_type_id.h"
#include "keel/expressions/units.h"

namespace keel {

using NumberToken = TokenType<&NumberTokenTypeId, double>;
using NumberWithUnitToken = TokenType<&NumberWithUnitTokenTypeId, NumberWithUnit>;
using PlusToken = TokenType<&PlusTokenTypeId>;
using MinusToken = TokenType<&MinusTokenTypeId>;
using MultiplyToken = TokenType<&MultiplyTokenTypeId>;
using DivideToken = TokenType<&DivideTokenTypeId>;
using ModuloToken = TokenType<&ModuloTokenTypeId>;
using PowerToken = TokenType<&PowerTokenTypeId>;
using SquareRootToken = TokenType<&SquareRootTokenTypeId>;
using AddToCurrentToken = TokenType<&AddToCurrentTokenTypeId>;
using SubtractFromCurrentToken = TokenType<&SubtractFromCurrentTokenTypeId>;
using MultiplyCurrentToken = TokenType<&MultiplyCurrentTokenTypeId>;
using DivideCurrentToken = TokenType<&DivideCurrentTokenTypeId>;
using GroupOpenToken = TokenType<&GroupOpenTokenTypeId>;
using GroupCloseToken = TokenType<&GroupCloseTokenTypeId>;

}  // namespace keel
