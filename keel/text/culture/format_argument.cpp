// Format arguments: construction, comparison, length estimates and their text.
#include "keel/text/culture/format_argument.h"

#include "keel/base/check.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/number_formatting_rules.h"

namespace keel {
namespace {

// Guards every read of the text member, because a value tagged as text can still have hasText
// cleared.
void CheckHasText(const FormatArgValue& value) {
  KEEL_CHECK_MSG(value.hasText != 0, "a text argument without its text");
}

// Equal values, or both NaN.
template <typename F>
bool SameFloat(F a, F b) {
  // A NaN is the only value unequal to itself, so the second half holds just when both are NaN. By
  // the first half 0.0 and -0.0 are the same.
  return a == b || (a != a && b != b);
}

}  // namespace

FormatArgValue FormatArgValue::FromInt64(int64 v) {
  FormatArgValue a;
  // A default value is a text argument with hasText set, so each factory for another kind has to
  // clear the flag as well as set the tag.
  a.hasText = 0;
  a.tag = kInt64;
  a.value.int64Value = v;
  return a;
}
FormatArgValue FormatArgValue::FromUInt64(uint64 v) {
  FormatArgValue a;
  a.hasText = 0;
  a.tag = kUInt64;
  a.value.uint64Value = v;
  return a;
}
FormatArgValue FormatArgValue::FromFloat(float v) {
  FormatArgValue a;
  a.hasText = 0;
  a.tag = kFloat;
  a.value.floatValue = v;
  return a;
}
FormatArgValue FormatArgValue::FromDouble(double v) {
  FormatArgValue a;
  a.hasText = 0;
  a.tag = kDouble;
  a.value.doubleValue = v;
  return a;
}
FormatArgValue FormatArgValue::FromText(const LocalizedText& v) {
  FormatArgValue a;
  a.tag = kText;
  a.text = v;
  a.hasText = 1;
  return a;
}
FormatArgValue FormatArgValue::FromEnum(uint8 v) {
  FormatArgValue a;
  a.hasText = 0;
  a.tag = kEnum;
  a.value.enumValue = v;
  return a;
}

bool FormatArgValue::IsIdentical(const FormatArgValue& a, const FormatArgValue& b,
                                 uint8 comparisonFlags) {
  // A tag outside the enum makes the values differ, even when a value is compared with itself.
  if (a.tag != b.tag || a.tag < 0 || a.tag > kEnum) return false;
  switch (a.tag) {
    case kInt64:
    case kUInt64:
      // Signed values are compared through the unsigned member: equal bits mean equal values for
      // both tags, which are already known to match.
      return a.value.uint64Value == b.value.uint64Value;
    case kFloat:
      return SameFloat(a.value.floatValue, b.value.floatValue);
    case kDouble:
      return SameFloat(a.value.doubleValue, b.value.doubleValue);
    case kText:
      CheckHasText(a);
      CheckHasText(b);
      return a.text.IdenticalTo(b.text, comparisonFlags);
    default:
      return a.value.enumValue == b.value.enumValue;
  }
}

int32 FormatArgValue::GetEstimatedLength(const FormatArgValue& value) {
  switch (value.tag) {
    case kInt64:
    case kUInt64:
    case kFloat:
    case kDouble:
      // A fixed estimate, not a limit: -9223372036854775808 alone has 20 characters, before any
      // grouping separators.
      return 20;
    case kText: {
      CheckHasText(value);
      // The read is the library's own: it ends no reference the caller holds.
      const DisplayString::InnerReads inner;
      return value.text.ToString().Len();
    }
    default:
      return 0;
  }
}

WideString FormatArgValue::ToText(const FormatArgValue& value, uint8 rebuildTexts,
                                  uint8 useSourceStrings) {
  WideString out;
  AppendFormatArgumentText(value, rebuildTexts, useSourceStrings, out);
  return out;
}

void AppendFormatArgumentText(const FormatArgValue& value, uint8 rebuildTexts,
                              uint8 useSourceStrings, WideString& out) {
  if (value.tag == FormatArgValue::kText) {
    CheckHasText(value);
    const DisplayString::InnerReads inner;  // the text is read for the caller, not by it
    // The rebuild must come before the display string is read below, or the old text would be
    // appended.
    if (rebuildTexts != 0) RebuildTextIfStale(value.text);
    if (useSourceStrings != 0) {
      const WideString source = value.text.BuildInvariantDisplayString();
      out.AppendUnits(source.Chars(), source.Len());
      return;
    }
    const WideString& display = value.text.GetData()->GetDisplayString();
    out.AppendUnits(display.Chars(), display.Len());
    return;
  }
  // Enum values and unknown tags leave here, before the checks on the culture manager, so they
  // append nothing and need no culture.
  if (value.tag < FormatArgValue::kInt64 || value.tag > FormatArgValue::kDouble) return;
  KEEL_CHECK_MSG(IsCultureManagerInitialized(),
                 "a number argument is written before the culture manager is initialised");
  // The counted reference is kept in a local so that the culture, and the rules taken from it,
  // stay alive until the number is written.
  const CountedRef<Culture> culture = CultureManager::Get()->GetFormatCulture();
  KEEL_CHECK_MSG(!culture.IsEmpty(), "a number argument is written without a format culture");
  const NumberFormattingRules& rules = *culture->GetDecimalFormattingRules();
  switch (value.tag) {
    case FormatArgValue::kInt64: {
      const int64 v = value.value.int64Value;
      // The magnitude is computed in unsigned arithmetic because negating the smallest int64 would
      // overflow. For -5 it gives 5, and for the smallest value 9223372036854775808.
      const uint64 magnitude = v < 0 ? uint64(0) - uint64(v) : uint64(v);
      FormatIntegerWithRules(v < 0, magnitude, rules, rules.defaultSettings, out);
      break;
    }
    case FormatArgValue::kUInt64:
      FormatIntegerWithRules(false, value.value.uint64Value, rules, rules.defaultSettings, out);
      break;
    case FormatArgValue::kFloat:
      // Widening a float to double is exact, so any rounding is left to the settings of the rules.
      FormatDoubleWithRules(static_cast<double>(value.value.floatValue), rules,
                            rules.defaultSettings, out);
      break;
    default:
      FormatDoubleWithRules(value.value.doubleValue, rules, rules.defaultSettings, out);
      break;
  }
}

NamedFormatArgument MakeNamedFormatArgumentWithEmptyText(WideString name) {
  return NamedFormatArgument{std::move(name), FormatArgValue()};
}

// Puts every value field back to its default but leaves the name, so the record can take a new
// value under the same name.
void FormatArgRecord::ResetValue() {
  valueType = kText;
  textValue = LocalizedText();
  intValue = 0;
  floatValue = 0.0f;
  byteValue = 0;
}

// Only the field that belongs to valueType is read, so left-over values in the others do no harm.
// The types 1 and 3, which the argument's own tags use for unsigned and double values, have no
// field here and give the empty text.
FormatArgValue FormatArgRecord::ToArgumentValue(const FormatArgRecord& record) {
  switch (record.valueType) {
    case kInteger:
      return FormatArgValue::FromInt64(record.intValue);
    case kFloat:
      return FormatArgValue::FromFloat(record.floatValue);
    case kText:
      return FormatArgValue::FromText(record.textValue);
    case kEnum:
      return FormatArgValue::FromEnum(record.byteValue);
    default:
      return FormatArgValue::FromText(LocalizedText());
  }
}

}  // namespace keel
