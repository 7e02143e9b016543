// Formatted texts: the three format records, the formatting makers of LocalizedText and the
// joins.
#include "keel/text/culture/format_text_sources.h"

#include <algorithm>
#include <utility>

#include "keel/base/check.h"
#include "keel/text/culture/culture_constants.h"
#include "keel/text/values/text_constants.h"

namespace keel {
namespace {

bool SameArguments(const GrowableArray<FormatArgValue>& a, const GrowableArray<FormatArgValue>& b,
                   uint8 compareFlags) {
  if (a.Count() != b.Count()) return false;
  for (int32 i = 0; i < a.Count(); ++i) {
    if (!FormatArgValue::IsIdentical(a[i], b[i], compareFlags)) return false;
  }
  return true;
}

bool SameArguments(const FormatArgumentMap& a, const FormatArgumentMap& b, uint8 compareFlags) {
  if (a.Count() != b.Count()) return false;
  for (const NamedFormatArgument& entry : a) {
    const FormatArgValue* other = b.Find(entry.key);
    if (other == nullptr || !FormatArgValue::IsIdentical(entry.value, *other, compareFlags)) return false;
  }
  return true;
}

bool SameArguments(const GrowableArray<FormatArgRecord>& a, const GrowableArray<FormatArgRecord>& b,
                   uint8 compareFlags) {
  if (a.Count() != b.Count()) return false;
  for (int32 i = 0; i < a.Count(); ++i) {
    if (!FormatArgValue::IsIdentical(FormatArgRecord::ToArgumentValue(a[i]),
                                     FormatArgRecord::ToArgumentValue(b[i]), compareFlags)) {
      return false;
    }
  }
  return true;
}

void AddTextFormatData(const FormatArgValue& value, GrowableArray<TextFormatData>& out) {
  if (value.tag != FormatArgValue::kText) return;
  KEEL_CHECK_MSG(value.hasText != 0, "a text argument without its text");
  value.text.GetFormatData(out);
}

FormatArgumentMap NamedCopyOf(const GrowableArray<FormatArgValue>& arguments,
                              GrowableArray<TextFormatData>& out) {
  FormatArgumentMap map;
  for (int32 i = 0; i < arguments.Count(); ++i) {
    AddTextFormatData(arguments[i], out);
    WideString name;
    name.AppendInt(i);
    map.Add(std::move(name), arguments[i]);
  }
  return map;
}

FormatArgumentMap NamedCopyOf(const FormatArgumentMap& arguments, GrowableArray<TextFormatData>& out) {
  for (const NamedFormatArgument& entry : arguments) AddTextFormatData(entry.value, out);
  return arguments;
}

FormatArgumentMap NamedCopyOf(const GrowableArray<FormatArgRecord>& arguments,
                              GrowableArray<TextFormatData>& out) {
  FormatArgumentMap map;
  for (const FormatArgRecord& record : arguments) {
    if (record.valueType == FormatArgRecord::kText) AddTextFormatData(FormatArgValue::FromText(record.textValue), out);
    FormatArgValue value;
    switch (record.valueType) {
      case FormatArgRecord::kInteger:
        value = FormatArgValue::FromInt64(record.intValue);
        break;
      case FormatArgRecord::kFloat:
        value = FormatArgValue::FromFloat(record.floatValue);
        break;
      case FormatArgRecord::kEnum:
        value = FormatArgValue::FromEnum(record.byteValue);
        break;
      default:
        value = FormatArgValue::FromText(record.textValue);
        break;
    }
    map.Add(record.name, std::move(value));  // a later record replaces one of the same name
  }
  return map;
}

void BoundTextArgument(FormatArgValue& value) {
  if (value.tag == FormatArgValue::kText && value.hasText != 0) value.text = BoundedNestingText(value.text);
}

int32 DeepestArgument(const GrowableArray<FormatArgValue>& arguments) {
  int32 deepest = 0;
  for (const FormatArgValue& value : arguments) {
    if (value.tag == FormatArgValue::kText && value.hasText != 0) deepest = std::max(deepest, value.text.GetNestingDepth());
  }
  return deepest;
}

int32 DeepestArgument(const FormatArgumentMap& arguments) {
  int32 deepest = 0;
  for (const NamedFormatArgument& entry : arguments) {
    const FormatArgValue& value = entry.value;
    if (value.tag == FormatArgValue::kText && value.hasText != 0) deepest = std::max(deepest, value.text.GetNestingDepth());
  }
  return deepest;
}

int32 DeepestArgument(const GrowableArray<FormatArgRecord>& arguments) {
  int32 deepest = 0;
  for (const FormatArgRecord& record : arguments) {
    if (record.valueType == FormatArgRecord::kText) deepest = std::max(deepest, record.textValue.GetNestingDepth());
  }
  return deepest;
}

}  // namespace

void BoundArgumentNesting(GrowableArray<FormatArgValue>& arguments) {
  for (FormatArgValue& value : arguments) BoundTextArgument(value);
}

void BoundArgumentNesting(FormatArgumentMap& arguments) {
  for (NamedFormatArgument& entry : arguments) BoundTextArgument(entry.value);
}

void BoundArgumentNesting(GrowableArray<FormatArgRecord>& arguments) {
  for (FormatArgRecord& record : arguments) {
    if (record.valueType == FormatArgRecord::kText) record.textValue = BoundedNestingText(record.textValue);
  }
}

template <uint8 Kind, typename Arguments>
int32 FormatTextSource<Kind, Arguments>::GetNestingDepth() const {
  return 1 + std::max(pattern_->GetNestingDepth(), DeepestArgument(arguments_));
}

template <uint8 Kind, typename Arguments>
WideString FormatTextSource<Kind, Arguments>::Format(uint8 rebuildTexts, uint8 useSourceStrings) const {
  if constexpr (Kind == kTextSourceOrderedFormat) {
    return FormatPatternWithOrderedArgs(pattern_, arguments_, rebuildTexts, useSourceStrings);
  } else if constexpr (Kind == kTextSourceNamedFormat) {
    return FormatPatternWithNamedArgs(pattern_, arguments_, rebuildTexts, useSourceStrings);
  } else {
    return FormatPatternWithArgRecords(pattern_, arguments_, rebuildTexts, useSourceStrings);
  }
}

template <uint8 Kind, typename Arguments>
bool FormatTextSource<Kind, Arguments>::IsIdentical(const TextSourceRecord& other,
                                                    uint8 compareFlags) const {
  const auto& o = static_cast<const FormatTextSource&>(other);
  return CompiledFormatPattern::IsIdentical(pattern_, o.pattern_, compareFlags) &&
         SameArguments(arguments_, o.arguments_, compareFlags);
}

template <uint8 Kind, typename Arguments>
void FormatTextSource<Kind, Arguments>::GetFormatData(const LocalizedText& text,
                                                      GrowableArray<TextFormatData>& out) const {
  pattern_->GetSourceText().GetFormatData(out);
  FormatArgumentMap named = NamedCopyOf(arguments_, out);
  out.Add(TextFormatData{text, pattern_, std::move(named)});
}

template <uint8 Kind, typename Arguments>
bool FormatTextSource<Kind, Arguments>::WriteLiteral(WideString& out,
                                                     const CountedRef<DisplayString>&) const {
  // Argument records are written in the named form (and read back as named arguments).
  if constexpr (Kind == kTextSourceOrderedFormat) {
    out.AppendUnits(kKeywordOrderedFormat, 21);
  } else {
    out.AppendUnits(kKeywordNamedFormat, 19);
  }
  out.AppendChar(u'(');
  pattern_->GetSourceText().ExportToString(out, true);
  auto appendArgument = [&out](const WideString* name, const FormatArgValue& value) {
    if (name != nullptr) {
      // Names are escaped like every quoted argument, so a quote in a name reads back.
      out.AppendUnits(u", ", 2);
      AppendQuotedLiteral(out, *name);
    }
    out.AppendUnits(u", ", 2);
    FormatArgValue::AppendLiteral(value, out);
  };
  if constexpr (Kind == kTextSourceOrderedFormat) {
    for (const FormatArgValue& value : arguments_) appendArgument(nullptr, value);
  } else if constexpr (Kind == kTextSourceNamedFormat) {
    for (const NamedFormatArgument& entry : arguments_) appendArgument(&entry.key, entry.value);
  } else {
    for (const FormatArgRecord& record : arguments_) {
      appendArgument(&record.name, FormatArgRecord::ToArgumentValue(record));
    }
  }
  out.AppendChar(u')');
  return true;
}

template class FormatTextSource<kTextSourceOrderedFormat, GrowableArray<FormatArgValue>>;
template class FormatTextSource<kTextSourceNamedFormat, FormatArgumentMap>;
template class FormatTextSource<kTextSourceArgRecordFormat, GrowableArray<FormatArgRecord>>;

// --- Makers --------------------------------------------------------------------------------

LocalizedText LocalizedText::FormatOrdered(const CountedRef<CompiledFormatPattern>& pattern,
                                           GrowableArray<FormatArgValue> arguments, uint8 rebuildTexts,
                                           uint8 useSourceStrings) {
  WideString display = FormatPatternWithOrderedArgs(pattern, arguments, rebuildTexts, useSourceStrings);
  return MakeGeneratedText(OrderedFormatTextSource(pattern, std::move(arguments)), std::move(display));
}

LocalizedText LocalizedText::FormatOrderedFromList(const CountedRef<CompiledFormatPattern>& pattern,
                                                   const FormatArgValue* arguments, int32 count) {
  GrowableArray<FormatArgValue> copied;
  for (int32 i = 0; i < count; ++i) copied.Add(arguments[i]);
  return FormatOrdered(pattern, std::move(copied));
}

LocalizedText LocalizedText::FormatNamed(const CountedRef<CompiledFormatPattern>& pattern,
                                         FormatArgumentMap&& arguments, uint8 rebuildTexts,
                                         uint8 useSourceStrings) {
  WideString display = FormatPatternWithNamedArgs(pattern, arguments, rebuildTexts, useSourceStrings);
  return MakeGeneratedText(NamedFormatTextSource(pattern, std::move(arguments)), std::move(display));
}

LocalizedText LocalizedText::FormatNamedFromList(const CountedRef<CompiledFormatPattern>& pattern,
                                                 const FormatArgumentMap& arguments) {
  FormatArgumentMap copied = arguments;
  return FormatNamed(pattern, std::move(copied));
}

LocalizedText LocalizedText::FormatArgRecords(const CountedRef<CompiledFormatPattern>& pattern,
                                              GrowableArray<FormatArgRecord> arguments,
                                              uint8 rebuildTexts, uint8 useSourceStrings) {
  WideString display = FormatPatternWithArgRecords(pattern, arguments, rebuildTexts, useSourceStrings);
  return MakeGeneratedText(ArgRecordFormatTextSource(pattern, std::move(arguments)), std::move(display));
}

// --- Joins ---------------------------------------------------------------------------------

namespace {

// The pattern of a join of count items: "{0}{Separator}{1}...{Separator}{count - 1}".
WideString JoinPattern(int32 count) {
  WideString pattern;
  for (int32 i = 0; i < count; ++i) {
    pattern.AppendChar(u'{');
    pattern.AppendInt(i);
    pattern.AppendChar(u'}');
    if (i + 1 < count) {
      pattern.AppendChar(u'{');
      pattern.AppendUnits(kJoinSeparatorArgumentName, 9);
      pattern.AppendChar(u'}');
    }
  }
  return pattern;
}

// Whether key is the decimal text of index, the name of a join's item.
bool IsItemName(const WideString& key, int32 index) {
  char16 digits[12];
  int32 length = 0;
  do {
    digits[length++] = char16(u'0' + index % 10);
    index /= 10;
  } while (index != 0);
  if (key.Len() != length) return false;
  for (int32 i = 0; i < length; ++i) {
    if (key.Chars()[i] != digits[length - 1 - i]) return false;
  }
  return true;
}

// The item of that index among a join's arguments. A join's map holds item i in slot i + 1,
// after its separator, so that slot is read first and the name is looked up only when it
// holds another; a name made and looked up for every item cost an allocation each, at every
// level of a list joined one item at a time.
const FormatArgValue* FindJoinItem(const FormatArgumentMap& arguments, int32 index) {
  if (arguments.IsValidId(index + 1) && IsItemName(arguments[index + 1].key, index)) {
    return &arguments[index + 1].value;
  }
  WideString name;
  name.AppendInt(index);
  return arguments.Find(name);
}

// When value is a join (a named-format text of a join pattern in the default grammar, with its
// items and a separator that shows what separator shows), appends its items to out and gives
// true; otherwise leaves out as it was. A list joined one item at a time then stays one join
// of all its items, which rebuilds every item, instead of a chain nested as deep as it is long.
bool AppendItemsOfJoin(const FormatArgValue& value, const LocalizedText& separator,
                       GrowableArray<FormatArgValue>& out) {
  if (value.tag != FormatArgValue::kText || value.hasText == 0) return false;
  const TextSourceRecord& record = value.text.GetData()->GetSourceRecord();
  if (record.GetKind() != kTextSourceNamedFormat) return false;
  const auto& join = static_cast<const NamedFormatTextSource&>(record);
  const FormatArgumentMap& arguments = join.GetArguments();
  const FormatArgValue* joinSeparator = arguments.Find(WideString(kJoinSeparatorArgumentName));
  if (joinSeparator == nullptr || joinSeparator->tag != FormatArgValue::kText ||
      joinSeparator->hasText == 0 ||
      !joinSeparator->text.IdenticalTo(separator, kTextCompareDeep | kTextCompareDisplayStrings)) {
    return false;
  }
  const int32 count = arguments.Count() - 1;
  const CountedRef<CompiledFormatPattern>& pattern = join.GetPattern();
  if (count < 1 || pattern->GetDefinition().Get() != GetDefaultFormatPatternDefinition().Get() ||
      (!pattern->IsFromPlainString() && !pattern->GetSourceText().IsCultureInvariant()) ||
      !WideString::Equals(CompiledFormatPattern::GetSourceDisplayString(pattern), JoinPattern(count), false)) {
    return false;
  }
  const int32 first = out.Count();
  out.ReserveAtLeast(first + count + 1);
  for (int32 i = 0; i < count; ++i) {
    const FormatArgValue* item = FindJoinItem(arguments, i);
    if (item == nullptr) {
      out.RemoveAt(first, out.Count() - first);
      return false;
    }
    out.Add(*item);
  }
  return true;
}

template <typename Item, typename ValueOf>
LocalizedText JoinItems(const LocalizedText& separator, const GrowableArray<Item>& items,
                        ValueOf valueOf) {
  if (items.Count() == 0) return LocalizedText::EmptyData();
  GrowableArray<FormatArgValue> values;
  values.ReserveAtLeast(items.Count());
  for (int32 i = 0; i < items.Count(); ++i) {
    FormatArgValue value = valueOf(items[i]);
    if (i > 0 || !AppendItemsOfJoin(value, separator, values)) values.Add(std::move(value));
  }
  FormatArgumentMap arguments;
  arguments.Reserve(values.Count() + 1);
  arguments.Add(WideString(kJoinSeparatorArgumentName), FormatArgValue::FromText(separator));
  for (int32 i = 0; i < values.Count(); ++i) {
    WideString name;
    name.AppendInt(i);
    arguments.Add(std::move(name), std::move(values[i]));
  }
  const LocalizedText patternText = LocalizedText::AsCultureInvariant(JoinPattern(values.Count()));
  return LocalizedText::FormatNamed(CompiledFormatPattern::MakeFromText(patternText), std::move(arguments));
}

}  // namespace

LocalizedText LocalizedText::Join(const LocalizedText& separator,
                                  const GrowableArray<FormatArgValue>& items) {
  return JoinItems(separator, items, [](const FormatArgValue& v) { return v; });
}

LocalizedText LocalizedText::JoinTexts(const LocalizedText& separator,
                                       const GrowableArray<LocalizedText>& items) {
  if (items.Count() == 1) return items[0];
  return JoinItems(separator, items, [](const LocalizedText& t) { return FormatArgValue::FromText(t); });
}

LocalizedText LocalizedText::JoinWithDefaultSeparator(const GrowableArray<LocalizedText>& items) {
  return JoinTexts(AsCultureInvariant(WideString(kDefaultJoinSeparator)), items);
}

}  // namespace keel
