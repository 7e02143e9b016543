// Format arguments: the tagged value a format pattern is filled with (integers, floats, a
// text, a one-byte enum value), its named forms (map and record) and its text.
#pragma once

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"
#include "keel/text/values/localized_text.h"

namespace keel {

class SerialNode;

struct FormatArgValue {
  enum Tag : int32 { kInt64 = 0, kUInt64 = 1, kFloat = 2, kDouble = 3, kText = 4, kEnum = 5 };

  int32 tag = kText;
  union {
    int64 int64Value;
    uint64 uint64Value;
    float floatValue;
    double doubleValue;
    uint8 enumValue;
  } value{0};
  LocalizedText text;  // the text of a tag-4 value; a default value holds the shared empty text
  uint8 hasText = 1;

  static FormatArgValue FromInt64(int64 v);
  static FormatArgValue FromUInt64(uint64 v);
  static FormatArgValue FromFloat(float v);
  static FormatArgValue FromDouble(double v);
  static FormatArgValue FromText(const LocalizedText& v);
  static FormatArgValue FromEnum(uint8 v);

  // The value of its own tag; another tag is a checked error, and so is a text value that
  // holds no text.
  int64 GetInt64() const { return CheckedTag(kInt64).value.int64Value; }
  uint64 GetUInt64() const { return CheckedTag(kUInt64).value.uint64Value; }
  float GetFloat() const { return CheckedTag(kFloat).value.floatValue; }
  double GetDouble() const { return CheckedTag(kDouble).value.doubleValue; }
  const LocalizedText& GetText() const {
    KEEL_CHECK_MSG(CheckedTag(kText).hasText != 0, "a text argument without its text");
    return text;
  }
  uint8 GetEnumByte() const { return CheckedTag(kEnum).value.enumValue; }

  // Equal tags and values: integers and enum bytes bit for bit; floats when equal or both NaN;
  // texts by LocalizedText::IdenticalTo with the same flags.
  static bool IsIdentical(const FormatArgValue& a, const FormatArgValue& b, uint8 comparisonFlags);
  // 20 for numbers, the display length for texts, 0 for enum values.
  static int32 GetEstimatedLength(const FormatArgValue& value);
  static WideString ToText(const FormatArgValue& value, uint8 rebuildTexts, uint8 useSourceStrings);
  // The argument literal of the literal string form of texts: integers in decimal ('u' after
  // an unsigned one), floating values in the shortest fixed digits that read back the same
  // (always with a '.', 'f' after a float), texts by their literal with plain texts quoted,
  // enum values as qualified keywords.
  static void AppendLiteral(const FormatArgValue& value, WideString& out);
  static WideString& ToLiteral(const FormatArgValue& value, WideString& out);
  // The tag's low byte, then for tags 0 to 4 the value (a text as its text group); other tags
  // store the tag alone and keep their value on load.
  static void SerializeStructured(SerialNode node, FormatArgValue& value);

 private:
  const FormatArgValue& CheckedTag(int32 wanted) const {
    KEEL_CHECKF(tag == wanted, "a format argument of tag %d read as tag %d", tag, wanted);
    return *this;
  }
};

// Appends the argument's text: numbers with the format culture's decimal rules and their
// default settings (the culture manager must be initialised: a checked error otherwise), texts
// by their display string (brought up to date first with rebuildTexts) or, with
// useSourceStrings, by their source string; nothing for enum values.
void AppendFormatArgumentText(const FormatArgValue& value, uint8 rebuildTexts,
                              uint8 useSourceStrings, WideString& out);

// Reads an argument literal at the cursor: a qualified enum keyword, a number, or a text (a
// literal form or a quoted string); the position after it, or null with out unchanged.
const char16* ParseFormatArgValue(const char16* cursor, FormatArgValue& out);

// An element of a FormatArgumentMap (declared with LocalizedText).
using NamedFormatArgument = FormatArgumentMap::Pair;

// A named argument holding the shared empty text.
NamedFormatArgument MakeNamedFormatArgumentWithEmptyText(WideString name);

// One named argument in the record form, with a field per kind.
struct FormatArgRecord {
  enum ValueType : uint8 { kInteger = 0, kFloat = 2, kText = 4, kEnum = 5 };

  WideString name;
  uint8 valueType = kText;
  LocalizedText textValue;
  int32 intValue = 0;
  float floatValue = 0.0f;
  uint8 byteValue = 0;

  void ResetValue();
  // Integer, float, text or enum value; any other valueType gives the empty text.
  static FormatArgValue ToArgumentValue(const FormatArgRecord& record);
  // The name, the value type and the value of the types 0, 2, 4 and 5.
  static void SerializeStructured(SerialNode node, FormatArgRecord& record);
};

// The live elements, each its name then its value group; a load replaces the map's contents.
void SerializeFormatArgumentMap(SerialNode node, FormatArgumentMap& map);

}  // namespace keel
