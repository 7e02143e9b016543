// Reading the literal string form of texts and of format arguments.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "keel/base/check.h"
#include "keel/base/date_time.h"
#include "keel/base/unique_id.h"
#include "keel/strings/bracketed_suffix.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/quoted_string.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/culture/format_text_sources.h"
#include "keel/text/culture/number_text_sources.h"
#include "keel/text/culture/number_texts.h"
#include "keel/text/culture/text_literal_forms.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/values/localized_text.h"
#include "keel/text/values/text_constants.h"
#include "keel/text/values/text_predicates.h"
#include "keel/text/values/text_source_records.h"

namespace keel {
namespace {

// Counts ReadLiteralForm calls that are open at once on a thread. Nested texts and text arguments
// of formats come back through that method, so each level of them adds one.
constexpr int32 kMaxLiteralDepth = 64;

// Nesting of forms on this thread: a hostile literal cannot recurse without bound.
thread_local int32 literalDepth = 0;

// Counts one level for as long as it lives, so each early return of the reader restores the count.
// A copy would lower the count twice for one raise, hence the deleted copies.
class DepthGuard {
 public:
  DepthGuard() { ++literalDepth; }
  ~DepthGuard() { --literalDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  // The guard has already counted itself, so 64 nested calls pass and the 65th is refused.
  // ParseNestedText then still tries a quoted string, so a plain string inside the 64th form can
  // be read.
  bool TooDeep() const { return literalDepth > kMaxLiteralDepth; }
};

int32 Length(const char16* text) { return static_cast<int32>(std::char_traits<char16>::length(text)); }

// One pass that stops at the first unit that differs: the reader tries keyword after keyword,
// and most differ at their first unit.
const char16* Match(const char16* cursor, const char16* literal) {
  // A null cursor means that an earlier step failed. The parsing helpers hand it on, so a reader
  // can chain its steps and test the result once at the end.
  if (cursor == nullptr) return nullptr;
  // This is a prefix test: it succeeds once the literal is used up, whatever follows in the input.
  // The input's terminator differs from each unit of the literal, so the walk cannot run past the
  // end of the text.
  for (; *literal != 0; ++literal, ++cursor) {
    if (*cursor != *literal) return nullptr;
  }
  return cursor;
}

const char16* MatchNoCase(const char16* cursor, const char16* literal) {
  if (cursor == nullptr) return nullptr;
  const int32 n = Length(literal);
  // The comparison covers exactly n units, so the position after the match is the cursor plus the
  // literal's length, whatever the case of the input.
  return CountedEqualsNoCase(cursor, literal, n) ? cursor + n : nullptr;
}

const char16* SkipBlanks(const char16* cursor) {
  while (cursor != nullptr && (*cursor == u' ' || *cursor == u'\t')) ++cursor;
  return cursor;
}

// c after blanks: the position after it.
const char16* Expect(const char16* cursor, char16 c) {
  // Blanks before c are skipped here, while those after it are left for the caller.
  // ExpectThenBlanks is the variant for places where a value follows.
  cursor = SkipBlanks(cursor);
  return cursor != nullptr && *cursor == c ? cursor + 1 : nullptr;
}

// c after blanks, then blanks.
const char16* ExpectThenBlanks(const char16* cursor, char16 c) { return SkipBlanks(Expect(cursor, c)); }

bool IsIdentifierChar(char16 c) {
  // Only ASCII letters, digits and the underscore count, so the result does not depend on a
  // locale.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Takes the longest run of identifier units; a digit may come first. An empty run fails, and out
// is assigned only on success.
const char16* ParseIdentifier(const char16* cursor, WideString& out) {
  if (cursor == nullptr) return nullptr;
  const char16* end = cursor;
  while (IsIdentifierChar(*end)) ++end;
  if (end == cursor) return nullptr;
  out = WideString(cursor, static_cast<int32>(end - cursor));
  return end;
}

// The qualifier (ignoring case), then an identifier that the keyword parser takes.
template <typename T>
const char16* ParseQualified(const char16* cursor, const char16* qualifier,
                             bool (*parseKeyword)(T&, const char16*), T& out) {
  cursor = MatchNoCase(cursor, qualifier);
  WideString name;
  cursor = ParseIdentifier(cursor, name);
  // The whole identifier goes to the keyword parser, so a longer word that merely begins with a
  // keyword is refused. The null test comes first, so no lookup is made with an empty name after a
  // failed step.
  if (cursor == nullptr || !parseKeyword(out, name.Chars())) return nullptr;
  return cursor;
}

// A quoted string, or one wrapped as QSTR("...").
const char16* ParseQuotedArgument(const char16* cursor, WideString& out) {
  if (cursor == nullptr) return nullptr;
  // Once the wrapper keyword matches, the argument must be a complete wrapped string; there is no
  // falling back to the bare form.
  if (const char16* wrapped = Match(cursor, kKeywordStringWrapper)) {
    wrapped = SkipBlanks(wrapped);
    if (*wrapped != u'(') return nullptr;
    int32 consumed = 0;
    WideString text;
    if (!ParseQuotedString(wrapped + 1, &text, &consumed)) return nullptr;
    // The consumed count starts after the '(', so both are added to reach the place where ')' is
    // due. The text is moved to out only after that, so a wrapped string that is not closed leaves
    // out unchanged.
    const char16* end = Expect(wrapped + 1 + consumed, u')');
    if (end == nullptr) return nullptr;
    out = std::move(text);
    return end;
  }
  int32 consumed = 0;
  if (!ParseQuotedString(cursor, &out, &consumed)) return nullptr;
  return cursor + consumed;
}

bool IsNumberChar(char16 c) {
  // Decides only how far a run reaches, not whether it is a number: "1-2" is collected whole and
  // refused later by ParseNumericLiteral.
  return (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.' || c == u'u' || c == u'f';
}

// Not-a-number and the infinities as the writer spells them: "nan" or "inf" after an optional
// sign, then 'f' for a float. Null when the cursor holds none of them.
const char16* ParseNonFiniteLiteral(const char16* cursor, FormatArgValue& out) {
  // The cursor is read at once, so it must not be null; ParseNumericLiteral tests it before the
  // call.
  const bool negative = *cursor == u'-';
  const char16* at = negative || *cursor == u'+' ? cursor + 1 : cursor;
  double value = 0.0;
  if (const char16* after = Match(at, u"nan")) {
    at = after;
    value = std::numeric_limits<double>::quiet_NaN();
  } else if ((after = Match(at, u"inf")) != nullptr) {
    at = after;
    value = std::numeric_limits<double>::infinity();
  } else {
    return nullptr;
  }
  const bool isFloat = *at == u'f';
  if (isFloat) ++at;
  // A further identifier unit means the letters were the start of a word: "info" is refused at its
  // 'o', while "inff" is the float infinity.
  if (IsIdentifierChar(*at)) return nullptr;
  // copysign puts the sign on not-a-number too, where a comparison with zero could not show it, so
  // "-nan" keeps its sign bit.
  value = std::copysign(value, negative ? -1.0 : 1.0);
  out = isFloat ? FormatArgValue::FromFloat(static_cast<float>(value)) : FormatArgValue::FromDouble(value);
  return at;
}

// Integers in base 10 (an unsigned one refuses a sign), floating values with a '.', 'u' and 'f'
// suffixes, not-a-number and the infinities; a sign alone or a lone '.' is zero; a value out
// of range fails the literal.
// Reads the whole of [first, last) as a fixed-form number of the floating type. A value too
// small for the type reads as the zero of its sign, its nearest value; one past the largest has
// no value of the type and is refused, like an integer past its range.
template <typename Float>
bool ReadFixedFloat(const char* first, const char* last, Float& out) {
  // Parsing goes into a local value, so out changes only when the whole range has been accepted.
  Float value = 0;
  const std::from_chars_result read = std::from_chars(first, last, value, std::chars_format::fixed);
  // from_chars stops at the first unit it cannot use, and a number with anything left after it is
  // refused.
  if (read.ptr != last) return false;
  if (read.ec == std::errc::result_out_of_range) {
    // Too large exactly when an integral digit is not 0; from_chars left the value unset.
    const bool negative = *first == '-';
    // Both ends of the range give the same error code, so the integral digits decide. For a float,
    // "0." with fifty zeros and a 1 has only a 0 before the point and becomes zero; a 1 with
    // thirty-nine zeros before the point has a digit other than 0 and is refused.
    for (const char* at = negative ? first + 1 : first; at < last && *at != '.'; ++at) {
      if (*at != '0') return false;
    }
    value = negative ? -Float(0) : Float(0);
  } else if (read.ec != std::errc()) {
    return false;
  }
  out = value;
  return true;
}

// Collects the run of number units, strips its suffix letters, checks the sign, digits and point,
// and then converts a narrow copy by type: "12" is an int64, "12u" a uint64, "1.5" a double, and
// "1.5f" or "12f" a float. Each failing path leaves out as it was, which ParseFormatArgValue
// relies on when it goes on to try a text.
const char16* ParseNumericLiteral(const char16* cursor, FormatArgValue& out) {
  if (cursor == nullptr) return nullptr;
  // The non-finite spellings come first because 'n' and 'i' are not number units, so the run below
  // would be empty for them.
  if (const char16* end = ParseNonFiniteLiteral(cursor, out)) return end;
  const char16* end = cursor;
  while (IsNumberChar(*end)) ++end;
  const char16* digitsEnd = end;
  bool unsignedSuffix = false;
  bool floatSuffix = false;
  // Suffix letters are taken off the end in any order and number. With both kinds present the
  // value is a float, since that flag is tested first below. A letter further in, as in "1u2",
  // stays in the run and is refused by the digit loop.
  while (digitsEnd > cursor && (digitsEnd[-1] == u'u' || digitsEnd[-1] == u'f')) {
    (digitsEnd[-1] == u'u' ? unsignedSuffix : floatSuffix) = true;
    --digitsEnd;
  }
  // A sign, then digits with at most one point among them.
  const char16* digits = cursor;
  const bool negative = *digits == u'-';
  if (*digits == u'+' || negative) ++digits;
  bool point = false;
  bool digit = false;
  for (const char16* at = digits; at < digitsEnd; ++at) {
    if (*at >= u'0' && *at <= u'9') {
      digit = true;
    } else if (*at == u'.' && !point) {
      point = true;
    } else {
      return nullptr;
    }
  }
  // An empty run, or one of suffix letters alone, fails at the next test, so a word that starts
  // with 'f' or 'u' is not taken for a number. "-" gives the integer 0, "." the double 0 and "-f"
  // the float 0.
  if (!digit) {
    // A sign alone or a lone '.' is a number without digits: zero of the run's type.
    if (digitsEnd == cursor) return nullptr;
    if (floatSuffix) {
      out = FormatArgValue::FromFloat(0.0f);
    } else if (unsignedSuffix) {
      if (negative || point) return nullptr;
      out = FormatArgValue::FromUInt64(0);
    } else {
      out = point ? FormatArgValue::FromDouble(0.0) : FormatArgValue::FromInt64(0);
    }
    return end;
  }
  // The narrow copy from_chars reads (with the '-', without a '+'); short runs stay on the stack.
  const char16* copied = negative ? cursor : digits;
  // from_chars takes a leading '-' but not a '+', so the copy starts at the sign only for a
  // negative number.
  const size_t count = static_cast<size_t>(digitsEnd - copied);
  char shortCopy[64];
  std::string longCopy;
  char* first = shortCopy;
  // from_chars works on a range and needs no terminator, so a run of exactly 64 units still fits
  // the stack array.
  if (count > sizeof(shortCopy)) {
    longCopy.resize(count);
    first = longCopy.data();
  }
  // The loop above has let through only digits, a point and a sign, so narrowing each unit loses
  // nothing.
  for (size_t i = 0; i < count; ++i) first[i] = static_cast<char>(copied[i]);
  const char* last = first + count;
  const bool hasPoint = point;
  if (floatSuffix) {
    float f = 0;
    if (!ReadFixedFloat(first, last, f)) return nullptr;
    out = FormatArgValue::FromFloat(f);
  } else if (unsignedSuffix) {
    uint64 u = 0;
    // A sign or a point contradicts the 'u' suffix, so "-1u" and "1.0u" are refused, not
    // converted.
    if (negative || hasPoint) return nullptr;
    const std::from_chars_result r = std::from_chars(first, last, u, 10);
    if (r.ec != std::errc() || r.ptr != last) return nullptr;
    out = FormatArgValue::FromUInt64(u);
  } else if (hasPoint) {
    double d = 0;
    if (!ReadFixedFloat(first, last, d)) return nullptr;
    out = FormatArgValue::FromDouble(d);
  } else {
    int64 i = 0;
    const std::from_chars_result r = std::from_chars(first, last, i, 10);
    // An integer past the int64 range fails and does not turn into a double: 9223372036854775808
    // is refused as it stands, but reads as a uint64 with a 'u' after it.
    if (r.ec != std::errc() || r.ptr != last) return nullptr;
    out = FormatArgValue::FromInt64(i);
  }
  // The end of the whole run is returned, not digitsEnd, so the suffix letters count as consumed.
  return end;
}

// Whole values only: integers that fit, floating values truncated when they fit.
bool ToInt64(const FormatArgValue& value, int64& out) {
  switch (value.tag) {
    case FormatArgValue::kInt64:
      out = value.value.int64Value;
      return true;
    case FormatArgValue::kUInt64:
      if (value.value.uint64Value > uint64(INT64_MAX)) return false;
      out = static_cast<int64>(value.value.uint64Value);
      return true;
    case FormatArgValue::kFloat:
    case FormatArgValue::kDouble: {
      const double d = value.tag == FormatArgValue::kFloat ? value.value.floatValue : value.value.doubleValue;
      // Casting a floating value outside the int64 range is undefined, so the range is tested
      // first. The test is written as a negation because not-a-number fails both comparisons and
      // must be refused too.
      if (!(d > -9223372036854775809.0 && d < 9223372036854775808.0)) return false;
      out = static_cast<int64>(d);
      return true;
    }
    default:
      return false;
  }
}

// Reads any numeric literal and narrows it in two steps, to int64 and then to int32, so "3u" gives
// 3 and "2.9" gives 2. A value outside int32 fails and leaves out unchanged.
const char16* ParseInt32(const char16* cursor, int32& out) {
  FormatArgValue value;
  cursor = ParseNumericLiteral(cursor, value);
  int64 wide = 0;
  if (cursor == nullptr || !ToInt64(value, wide) || wide < INT32_MIN || wide > INT32_MAX) return nullptr;
  out = static_cast<int32>(wide);
  return cursor;
}

const char16* ParseBool(const char16* cursor, uint8& out) {
  // Only the start of the input is compared, so a longer word gets through here; the caller's
  // search for ')' then refuses it.
  if (const char16* after = MatchNoCase(cursor, kKeywordTrue)) {
    out = 1;
    return after;
  }
  if (const char16* after = MatchNoCase(cursor, kKeywordFalse)) {
    out = 0;
    return after;
  }
  return nullptr;
}

// Items in any order, with or without '.', the last value of a repeated item winning.
const char16* ParseNumberSettingsChain(const char16* cursor, NumberFormatSettings& settings) {
  if (cursor == nullptr) return nullptr;
  for (;;) {
    bool matched = false;
    // One pass tries the seven names in table order, each from where the last match ended. A chain
    // in that order is read in a single pass; another order takes more. A pass without a match
    // ends the chain, so an empty chain succeeds with the settings as they came in.
    for (int32 item = 0; item < 7; ++item) {
      if (*cursor == u'.') ++cursor;
      // The position in this table is the case number in the switch below, so a setting must be
      // added or moved in both places, and the two counts of seven changed with it.
      static const char16* const kNames[7] = {
          kSettingNameAlwaysSign,          kSettingNameUseGrouping,
          kSettingNameRoundingMode,        kSettingNameMinimumIntegralDigits,
          kSettingNameMaximumIntegralDigits, kSettingNameMinimumFractionalDigits,
          kSettingNameMaximumFractionalDigits};
      const char16* at = Match(cursor, kNames[item]);
      if (at == nullptr) continue;
      at = ExpectThenBlanks(at, u'(');
      // A name that matched commits the parser: a missing '(', a bad value or a missing ')' fails
      // the whole chain. Settings read before the failure stay changed, which does no harm because
      // ReadNumber and ReadCurrency then drop their local copy.
      if (at == nullptr) return nullptr;
      switch (item) {
        case 0: at = ParseBool(at, settings.alwaysSign); break;
        case 1: at = ParseBool(at, settings.useGrouping); break;
        case 2:
          at = ParseQualified(at, kRoundingModeQualifier, &ParseRoundingModeKeyword, settings.roundingMode);
          break;
        case 3: at = ParseInt32(at, settings.minimumIntegralDigits); break;
        case 4: at = ParseInt32(at, settings.maximumIntegralDigits); break;
        case 5: at = ParseInt32(at, settings.minimumFractionalDigits); break;
        default: at = ParseInt32(at, settings.maximumFractionalDigits); break;
      }
      at = Expect(at, u')');
      if (at == nullptr) return nullptr;
      cursor = at;
      matched = true;
    }
    if (!matched) return cursor;
  }
}

// ", " then the quoted culture name, then ")": an empty or unknown name gives no culture.
const char16* ParseCultureAndClose(const char16* cursor, CountedRef<Culture>& culture) {
  WideString name;
  cursor = ParseQuotedArgument(ExpectThenBlanks(cursor, u','), name);
  cursor = Expect(cursor, u')');
  // The culture is looked up only after the ')' is found, so a form that fails here leaves culture
  // untouched.
  if (cursor == nullptr) return nullptr;
  culture = name.IsEmpty() ? CountedRef<Culture>() : CultureManager::Get()->GetCulture(name);
  return cursor;
}

// A nested text: a form, else a quoted string as a plain text.
const char16* ParseNestedText(const char16* cursor, LocalizedText& out) {
  // The null namespace means that a nested keyed text without a namespace of its own does not take
  // over the one given for the outer text.
  if (const char16* end = LocalizedText::ReadLiteralForm(cursor, out, nullptr, nullptr)) return end;
  WideString text;
  const char16* end = ParseQuotedArgument(cursor, text);
  if (end == nullptr) return nullptr;
  out = LocalizedText::FromPlainString(std::move(text));
  return end;
}

const char16* ReadKeyed(const char16* cursor, LocalizedText& out, const char16* textNamespace) {
  WideString ns;
  WideString key;
  WideString source;
  // The keyword with a namespace is tried before the shorter form, here and in ReadLiteralForm.
  // Match accepts prefixes, so the order matters wherever one keyword begins another.
  const char16* at = Match(cursor, kKeywordKeyedWithNamespace);
  if (at != nullptr) {
    at = ParseQuotedArgument(ExpectThenBlanks(at, u'('), ns);
    at = ParseQuotedArgument(ExpectThenBlanks(at, u','), key);
  } else {
    at = Match(cursor, kKeywordKeyed);
    at = ParseQuotedArgument(ExpectThenBlanks(at, u'('), key);
    // The caller's namespace is a default for the form that names none; a namespace written in the
    // literal is not replaced by it.
    if (textNamespace != nullptr) ns = WideString(textNamespace);
  }
  at = ParseQuotedArgument(ExpectThenBlanks(at, u','), source);
  at = Expect(at, u')');
  if (at == nullptr) return nullptr;
  // An empty key is replaced by a new unique id, so reading the same literal twice gives two texts
  // with different keys.
  if (key.IsEmpty()) {
    UniqueId id;
    NewUniqueId(&id);
    UniqueIdText text;
    UniqueIdToText(id, &text);
    key = WideString(text.units);
  }
  // This must come before the namespace is made into a PooledTextKey below, and it applies to a
  // namespace from the caller as well as to one in the literal.
  if (GetTextIdentityTrackingMode() == 0) StringRemoveBracketedSuffix(ns);
  out = LocalizedText::MakeKeyed(std::move(source), PooledTextKey(ns), PooledTextKey(key), 0);
  return at;
}

const char16* ReadFormat(const char16* cursor, LocalizedText& out) {
  const bool named = Match(cursor, kKeywordNamedFormat) != nullptr;
  const char16* at = named ? Match(cursor, kKeywordNamedFormat) : Match(cursor, kKeywordOrderedFormat);
  at = ExpectThenBlanks(at, u'(');
  // Input that ends right after the '(' is refused before a pattern is looked for.
  if (at == nullptr || *at == 0) return nullptr;
  LocalizedText patternText;
  at = ParseNestedText(at, patternText);
  if (at == nullptr) return nullptr;
  FormatArgumentMap map;
  GrowableArray<FormatArgValue> ordered;
  for (;;) {
    // The comma decides whether another argument follows. When there is none, the loop ends with
    // the position still after the last value, and the search for ')' starts there.
    const char16* comma = Expect(at, u',');
    if (comma == nullptr) break;
    at = SkipBlanks(comma);
    WideString name;
    // A named argument takes two comma-separated pieces, a quoted name and a value; an ordered one
    // is the value alone, numbered by its place in the array.
    if (named) {
      at = ParseQuotedArgument(at, name);
      at = ExpectThenBlanks(at, u',');
      // A name that is no quoted string, or lacks its comma, fails the form like any step.
      if (at == nullptr) return nullptr;
    }
    FormatArgValue value;
    // A value may itself be a text with a format inside, so this call can lead back to
    // ReadLiteralForm, where the depth is limited.
    at = ParseFormatArgValue(at, value);
    if (at == nullptr) return nullptr;
    if (named) {
      map.Add(std::move(name), std::move(value));
    } else {
      ordered.Add(std::move(value));
    }
  }
  at = Expect(at, u')');
  if (at == nullptr) return nullptr;
  const CountedRef<CompiledFormatPattern> pattern = CompiledFormatPattern::MakeFromText(patternText);
  out = named ? LocalizedText::FormatNamed(pattern, std::move(map), 1, 0)
              : LocalizedText::FormatOrdered(pattern, std::move(ordered), 1, 0);
  return at;
}

// The value and settings of a number form after its keyword: the suffix, OPEN, the value and
// the settings chain the suffix asks for. hasOptions says whether a suffix gave settings.
struct NumberValueAndSettings {
  FormatArgValue value;
  // Starting from the defaults lets a custom chain name only what differs, which is how
  // NumberFormatSettings::AppendLiteral writes it.
  NumberFormatSettings options = GetDefaultNumberFormatSettings();
  bool hasOptions = true;
};

// When the keyword did not match, at is null: none of the suffixes match, hasOptions becomes
// false, and the null comes back through the last steps. Callers test the position before they use
// the result.
const char16* ParseNumberValueAndSettings(const char16* at, NumberValueAndSettings& out) {
  bool custom = false;
  if (const char16* s = Match(at, kNumberSuffixCustom)) {
    at = s;
    custom = true;
  } else if (const char16* g = Match(at, kNumberSuffixGrouped)) {
    at = g;
  } else if (const char16* u = Match(at, kNumberSuffixUngrouped)) {
    at = u;
    out.options = GetDefaultNumberFormatSettingsNoGrouping();
  } else {
    out.hasOptions = false;
  }
  at = ParseNumericLiteral(ExpectThenBlanks(at, u'('), out.value);
  // The custom suffix requires the comma even when no setting follows it; the other suffixes go
  // straight from the value to what the caller expects next.
  if (custom) at = ParseNumberSettingsChain(ExpectThenBlanks(at, u','), out.options);
  return at;
}

const char16* ReadNumber(const char16* cursor, LocalizedText& out) {
  const bool percent = Match(cursor, kKeywordPercent) != nullptr;
  NumberValueAndSettings number;
  const char16* at = ParseNumberValueAndSettings(Match(cursor, percent ? kKeywordPercent : kKeywordNumber), number);
  CountedRef<Culture> culture;
  at = ParseCultureAndClose(at, culture);
  if (at == nullptr) return nullptr;
  const FormatArgValue& value = number.value;
  // Null and default settings are kept apart: the writer gives a number with default settings the
  // grouped suffix and one without settings no suffix, and this restores the same difference.
  const NumberFormatSettings* used = number.hasOptions ? &number.options : nullptr;
  // A plain number is passed on in the type its literal had, so a large integer does not lose
  // digits in a double. Percent texts are made from a floating value, so integers are converted
  // there. The default case is the double, the one other type ParseNumericLiteral produces.
  switch (value.tag) {
    case FormatArgValue::kInt64:
      out = percent ? LocalizedText::FromPercent(static_cast<double>(value.value.int64Value), used, culture)
                    : LocalizedText::FromNumber(value.value.int64Value, used, culture);
      break;
    case FormatArgValue::kUInt64:
      out = percent ? LocalizedText::FromPercent(static_cast<double>(value.value.uint64Value), used, culture)
                    : LocalizedText::FromNumber(value.value.uint64Value, used, culture);
      break;
    case FormatArgValue::kFloat:
      out = percent ? LocalizedText::FromPercent(value.value.floatValue, used, culture)
                    : LocalizedText::FromNumber(value.value.floatValue, used, culture);
      break;
    default:
      out = percent ? LocalizedText::FromPercent(value.value.doubleValue, used, culture)
                    : LocalizedText::FromNumber(value.value.doubleValue, used, culture);
      break;
  }
  return at;
}

const char16* ReadCurrency(const char16* cursor, LocalizedText& out) {
  // Without a suffix the amount is in minor units; with one it is the value of a currency
  // text with settings of its own, written as a number's.
  NumberValueAndSettings number;
  WideString code;
  const char16* at = ParseNumberValueAndSettings(Match(cursor, kKeywordCurrency), number);
  // The currency code stands between the value or its settings chain and the culture, the order in
  // which CurrencyTextSource::WriteLiteral puts them.
  at = ParseQuotedArgument(ExpectThenBlanks(at, u','), code);
  CountedRef<Culture> culture;
  at = ParseCultureAndClose(at, culture);
  if (at == nullptr) return nullptr;
  const FormatArgValue& value = number.value;
  if (number.hasOptions) {
    const NumberFormatSettings* used = &number.options;
    switch (value.tag) {
      case FormatArgValue::kInt64:
        out = LocalizedText::FromCurrency(value.value.int64Value, code, used, culture);
        break;
      case FormatArgValue::kUInt64:
        out = LocalizedText::FromCurrency(value.value.uint64Value, code, used, culture);
        break;
      case FormatArgValue::kFloat:
        out = LocalizedText::FromCurrency(value.value.floatValue, code, used, culture);
        break;
      default:
        out = LocalizedText::FromCurrency(value.value.doubleValue, code, used, culture);
        break;
    }
    return at;
  }
  // This must come before ToInt64, which would turn -0.0 into plain 0 units and lose the sign. The
  // comparison with 0.0 holds for both zeros, so signbit tells them apart.
  if (value.tag == FormatArgValue::kDouble && value.value.doubleValue == 0.0 && std::signbit(value.value.doubleValue)) {
    // A negative amount of less than a minor unit: no units, and the sign it shows.
    out = LocalizedText::FromCurrency(-0.0, code, nullptr, culture);
    return at;
  }
  int64 units = 0;
  // A fraction is cut off, so 1.5 without a suffix is one minor unit. Not-a-number, the infinities
  // and counts beyond int64 fail the form.
  if (!ToInt64(value, units)) return nullptr;
  // The text keeps the units themselves, so any count reads back as written.
  out = LocalizedText::FromCurrencyMinorUnits(units, code, culture);
  return at;
}

const char16* ReadDate(const char16* cursor, LocalizedText& out) {
  uint8 kind = kTextSourceDateTime;
  // The date-time keyword is tried first, so that a shorter date keyword cannot claim the form if
  // it is the beginning of the longer one.
  const char16* at = Match(cursor, kKeywordDateTime);
  if (at == nullptr && (at = Match(cursor, kKeywordDate)) != nullptr) kind = kTextSourceDate;
  if (at == nullptr && (at = Match(cursor, kKeywordTime)) != nullptr) kind = kTextSourceTime;
  WideString zone;
  bool implicitZone = false;
  if (const char16* i = Match(at, kDateSuffixImplicitZone)) {
    at = i;
    implicitZone = true;
    zone = WideString(kImplicitTimeZoneName);
  } else {
    // A form without the implicit suffix must have the explicit one. If no keyword matched, at is
    // still null here and the failure simply carries on.
    at = Match(at, kDateSuffixExplicitZone);
  }
  FormatArgValue secondsValue;
  at = ParseNumericLiteral(ExpectThenBlanks(at, u'('), secondsValue);
  int64 seconds = 0;
  if (at == nullptr || !ToInt64(secondsValue, seconds)) return nullptr;
  int64 ticks = 0;
  // Seconds that have no tick count fail the form. The writer makes the same conversion before it
  // writes a date, so what it writes passes here.
  if (!UnixSecondsToTickCount(seconds, &ticks)) return nullptr;
  int32 dateStyle = 0;
  int32 timeStyle = 0;
  // A date carries one style, a time one, and a date-time both with the date style first. The
  // style a form lacks stays 0 and is not passed on.
  if (kind != kTextSourceTime) {
    at = ParseQualified(ExpectThenBlanks(at, u','), kDateTimeStyleQualifier, &ParseDateTimeStyleKeyword, dateStyle);
  }
  if (kind != kTextSourceDate) {
    at = ParseQualified(ExpectThenBlanks(at, u','), kDateTimeStyleQualifier, &ParseDateTimeStyleKeyword, timeStyle);
  }
  // With the implicit suffix the zone was filled in above and the literal holds none; otherwise it
  // is a quoted string between the styles and the culture.
  if (!implicitZone) at = ParseQuotedArgument(ExpectThenBlanks(at, u','), zone);
  CountedRef<Culture> culture;
  at = ParseCultureAndClose(at, culture);
  if (at == nullptr) return nullptr;
  out = kind == kTextSourceDate   ? LocalizedText::FromDate(ticks, dateStyle, zone, culture)
        : kind == kTextSourceTime ? LocalizedText::FromTime(ticks, timeStyle, zone, culture)
                                  : LocalizedText::FromDateTime(ticks, dateStyle, timeStyle, zone, culture);
  return at;
}

const char16* ReadTransform(const char16* cursor, LocalizedText& out) {
  const bool lower = Match(cursor, kKeywordToLower) != nullptr;
  const char16* at = ExpectThenBlanks(Match(cursor, lower ? kKeywordToLower : kKeywordToUpper), u'(');
  if (at == nullptr || *at == 0) return nullptr;
  LocalizedText source;
  // ParseNestedText gives null on failure and Expect hands that on, so the single test below
  // covers both the inner text and the ')'.
  at = Expect(ParseNestedText(at, source), u')');
  if (at == nullptr) return nullptr;
  out = lower ? source.ToLower() : source.ToUpper();
  return at;
}

// The entry's load is requested once, as for any reference made from its table id and key.
const char16* ReadTextTable(const char16* cursor, LocalizedText& out) {
  WideString tableId;
  WideString key;
  const char16* at = ParseQuotedArgument(ExpectThenBlanks(Match(cursor, kKeywordTextTable), u'('), tableId);
  at = Expect(ParseQuotedArgument(ExpectThenBlanks(at, u','), key), u')');
  NameValue table;
  // The null test comes first, so a name is made from the table id only when the form has been
  // read up to its ')'.
  if (at == nullptr || !NameValue::TryFromUnits(tableId.Chars(), tableId.Len(), NameMode::kAdd, &table)) {
    return nullptr;
  }
  out = LocalizedText::FromTextTable(table, key, 1);
  return at;
}

}  // namespace

// Finds the form by its keyword and hands over to that form's reader, which matches the keyword
// again from the same cursor. Null means that no form was read, either because no keyword fits or
// because a later step failed; callers then try a quoted or plain string.
const char16* LocalizedText::ReadLiteralForm(const char16* cursor, LocalizedText& out,
                                             const char16* textNamespace, const char16*) {
  const DepthGuard depth;
  if (cursor == nullptr || depth.TooDeep()) return nullptr;
  // The readers fill this local text, and out is assigned only at the very end, so a form that
  // breaks off halfway leaves the caller's text as it was.
  LocalizedText read;
  const char16* end = nullptr;
  if (const char16* at = Match(cursor, kKeywordInvariant)) {
    WideString text;
    end = Expect(ParseQuotedArgument(ExpectThenBlanks(at, u'('), text), u')');
    if (end != nullptr) read = AsCultureInvariant(std::move(text));
  } else if (Match(cursor, kKeywordKeyedWithNamespace) != nullptr || Match(cursor, kKeywordKeyed) != nullptr) {
    end = ReadKeyed(cursor, read, textNamespace);
  } else if (Match(cursor, kKeywordNamedFormat) != nullptr || Match(cursor, kKeywordOrderedFormat) != nullptr) {
    end = ReadFormat(cursor, read);
  } else if (Match(cursor, kKeywordNumber) != nullptr || Match(cursor, kKeywordPercent) != nullptr) {
    end = ReadNumber(cursor, read);
  } else if (Match(cursor, kKeywordCurrency) != nullptr) {
    end = ReadCurrency(cursor, read);
  } else if (Match(cursor, kKeywordDateTime) != nullptr || Match(cursor, kKeywordDate) != nullptr ||
             Match(cursor, kKeywordTime) != nullptr) {
    end = ReadDate(cursor, read);
  } else if (Match(cursor, kKeywordToLower) != nullptr || Match(cursor, kKeywordToUpper) != nullptr) {
    end = ReadTransform(cursor, read);
  } else if (Match(cursor, kKeywordTextTable) != nullptr) {
    end = ReadTextTable(cursor, read);
  }
  if (end == nullptr) return nullptr;
  // Generated texts read back carry flags 0, as the reader of the form makes them.
  if (!read.IsCultureInvariant()) read.SetFlags(0);
  out = std::move(read);
  return end;
}

const char16* LocalizedText::ImportFromString(const char16* text, LocalizedText& out,
                                              const char16* textNamespace,
                                              const char16* packageNamespace, bool requireKnownForm) {
  KEEL_CHECK_MSG(text != nullptr, "importing a text from a null string");
  // Empty input is a success that consumes nothing, so the returned position equals text. With
  // requireKnownForm it is a failure.
  if (text[0] == 0) {
    if (requireKnownForm) return nullptr;
    out = EmptyData();
    return text;
  }
  if (const char16* end = ReadLiteralForm(text, out, textNamespace, packageNamespace)) return end;
  if (!requireKnownForm) {
    // Without requireKnownForm nothing is refused: input that is no form becomes a plain string up
    // to its terminator, quotes included.
    const int32 n = Length(text);
    out = FromPlainString(WideString(text, n));
    return text + n;
  }
  // A quoted string still counts as a known form. Here the position after it is returned and what
  // follows is left to the caller.
  WideString quoted;
  int32 consumed = 0;
  if (!ParseQuotedString(text, &quoted, &consumed)) return nullptr;
  out = FromPlainString(std::move(quoted));
  return text + consumed;
}

bool LocalizedText::TryImportFromString(const char16* text, LocalizedText& out,
                                        const char16* textNamespace, const char16* packageNamespace,
                                        int32* consumed, bool requireKnownForm) {
  const char16* end = ImportFromString(text, out, textNamespace, packageNamespace, requireKnownForm);
  // The count is 0 both for a failure and for empty input that was accepted, so the returned bool
  // is what tells them apart.
  if (consumed != nullptr) *consumed = end != nullptr ? static_cast<int32>(end - text) : 0;
  return end != nullptr;
}

LocalizedText LocalizedText::FromLiteralOrPlainString(const char16* text, const char16* textNamespace,
                                                      const char16* packageNamespace,
                                                      bool requireKnownForm) {
  LocalizedText out;
  const char16* end = ImportFromString(text, out, textNamespace, packageNamespace, requireKnownForm);
  // A position equal to text comes from accepted empty input. That case and a failure both end in
  // a plain string made of the whole input, so this call has no failure result.
  if (end != nullptr && end != text) return out;
  return FromPlainString(WideString(text, Length(text)));
}

const char16* ParseFormatArgValue(const char16* cursor, FormatArgValue& out) {
  KEEL_CHECK_MSG(cursor != nullptr, "parsing an argument from a null string");
  uint8 enumValue = 0;
  // The qualified keyword is tried first, then a number, then a text. Each failed try leaves the
  // cursor where it was, so the next one starts from the same place.
  if (const char16* end = ParseQualified(cursor, kArgumentEnumQualifier, &ParseArgumentEnumKeyword, enumValue)) {
    out = FormatArgValue::FromEnum(enumValue);
    return end;
  }
  // A number leaves out as it was when it does not read.
  if (const char16* end = ParseNumericLiteral(cursor, out)) return end;
  // An empty input has no argument in it and is refused before the text forms are tried.
  if (cursor[0] == 0) return nullptr;
  LocalizedText text;
  const char16* end = ParseNestedText(cursor, text);
  if (end == nullptr) return nullptr;
  out = FormatArgValue::FromText(text);
  return end;
}

}  // namespace keel
