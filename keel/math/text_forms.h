// Text and compact forms of math values: transforms and matrices as text, angle triples in one
// or two bytes per angle, a reader of short arithmetic expressions, integers with their digits
// grouped by three, and a hash of a name's text that ignores ASCII case.
#pragma once

#include "keel/base/name_value.h"
#include "keel/math/math_types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Separates the translation, rotation and scale parts of a transform's text.
inline constexpr const char16* kTransformTextDelimiter = u" | ";
// The square root operator of the expression reader.
inline constexpr char16 kSquareRootSymbol = u'\u221A';

// "x, y, z" and "pitch, yaw, roll": three numbers separated by commas.
WideString Float3ToText(const Float3& v);
bool Float3FromText(const WideString& text, Float3& out);
WideString EulerAnglesToText(const EulerAngles& a);
bool EulerAnglesFromText(const WideString& text, EulerAngles& out);

// Evaluates a short arithmetic text (numbers, + - * / %, brackets, unary signs and the square
// root; * / % share one precedence above + -, each grouping to the left); false, with a message
// on MathLog, for unbalanced brackets, an unreadable text, text left over after the expression
// ("2x3"), a negative root or a division by zero.
bool ParseNumericExpression(WideString text, float* out);
// The reader itself: consumes text from the front and stops at an operator that binds more
// loosely than level, at a closing bracket, or at a character that is no operator (left in
// text).
bool EvaluateNumericExpression(WideString& text, float* out, int32 level);

// "1,234,567"; "-1,234".
WideString FormatWithDigitGroups(int32 value);

// CityHash64 of the name's text with A-Z folded to a-z.
uint64 NameTextHash64(const NameValue& name);

// Logs msg on MathLog (error) and reports a non-fatal check.
void ReportMathError(const char16* message);

}  // namespace keel
