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

void CheckTextArgument(const FormatArgValue& value) {
  KEEL_CHECK_MSG(value.tag != FormatArgValue::kText || value.hasText != 0, "a text argument without its text");
}

FormatArgumentMap NamedCopyOf(const GrowableArray<FormatArgValue>& arguments) {
  FormatArgumentMap map;
  for (int32 i = 0; i < arguments.Count(); ++i) {
    CheckTextArgument(arguments[i]);
    WideString name;
    name.AppendInt(i);
    map.Add(std::move(name), arguments[i]);
  }
  return map;
}

FormatArgumentMap NamedCopyOf(const FormatArgumentMap& arguments) {
  for (const NamedFormatArgument& entry : arguments) CheckTextArgument(entry.value);
  return arguments;
}

FormatArgumentMap NamedCopyOf(const GrowableArray<FormatArgRecord>& arguments) {
  FormatArgumentMap map;
  for (const FormatArgRecord& record : arguments) {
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

bool HoldsText(const FormatArgValue& value) { return value.tag == FormatArgValue::kText && value.hasText != 0; }

void ReleaseArgumentTexts(GrowableArray<FormatArgValue>& arguments) {
  for (FormatArgValue& value : arguments) {
    if (HoldsText(value)) ReleaseNestedText(value.text);
  }
}

void ReleaseArgumentTexts(FormatArgumentMap& arguments) {
  for (NamedFormatArgument& entry : arguments) {
    if (HoldsText(entry.value)) ReleaseNestedText(entry.value.text);
  }
}

void ReleaseArgumentTexts(GrowableArray<FormatArgRecord>& arguments) {
  for (FormatArgRecord& record : arguments) {
    if (record.valueType == FormatArgRecord::kText) ReleaseNestedText(record.textValue);
  }
}

void AppendArgumentTexts(const GrowableArray<FormatArgValue>& arguments, GrowableArray<const LocalizedText*>& out) {
  for (const FormatArgValue& value : arguments) {
    if (HoldsText(value)) out.Add(&value.text);
  }
}

void AppendArgumentTexts(const FormatArgumentMap& arguments, GrowableArray<const LocalizedText*>& out) {
  for (const NamedFormatArgument& entry : arguments) {
    if (HoldsText(entry.value)) out.Add(&entry.value.text);
  }
}

void AppendArgumentTexts(const GrowableArray<FormatArgRecord>& arguments, GrowableArray<const LocalizedText*>& out) {
  for (const FormatArgRecord& record : arguments) {
    if (record.valueType == FormatArgRecord::kText) out.Add(&record.textValue);
  }
}

int32 DeepestArgument(const GrowableArray<FormatArgValue>& arguments) {
  int32 deepest = 0;
  for (const FormatArgValue& value : arguments) {
    if (HoldsText(value)) deepest = std::max(deepest, value.text.GetNestingDepth());
  }
  return deepest;
}

int32 DeepestArgument(const FormatArgumentMap& arguments) {
  int32 deepest = 0;
  for (const NamedFormatArgument& entry : arguments) {
    const FormatArgValue& value = entry.value;
    if (HoldsText(value)) deepest = std::max(deepest, value.text.GetNestingDepth());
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

// --- Joins: what a join holds -------------------------------------------------------------

// Texts made from a fixed string, not keyed, never show another one.
bool IsFixedString(const LocalizedText& text) {
  const TextData& data = *text.GetData();
  if (data.GetSourceRecord().GetKind() != kTextSourceString) return false;
  return data.GetSharedDisplayStringRef().IsEmpty() || &data == LocalizedText::EmptyData().GetData().Get();
}

// Whether two separators are one: the same text (deep or display-string identical), or two texts
// of fixed strings that show the same string.
bool SameSeparator(const LocalizedText& a, const LocalizedText& b) {
  if (a.IdenticalTo(b, kTextCompareDeep | kTextCompareDisplayStrings)) return true;
  if (!IsFixedString(a) || !IsFixedString(b)) return false;
  const DisplayString::InnerReads inner;
  return WideString::Equals(a.GetDisplayStringAsIs(), b.GetDisplayStringAsIs(), false);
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
// holds another; a name made and looked up for every item cost an allocation each.
const FormatArgValue* FindJoinItem(const FormatArgumentMap& arguments, int32 index) {
  if (arguments.IsValidId(index + 1) && IsItemName(arguments[index + 1].key, index)) {
    return &arguments[index + 1].value;
  }
  WideString name;
  name.AppendInt(index);
  return arguments.Find(name);
}

bool IsSeparatorName(const WideString& key) {
  return key.Len() == kJoinSeparatorArgumentNameLength &&
         std::char_traits<char16>::compare(key.Chars(), kJoinSeparatorArgumentName, kJoinSeparatorArgumentNameLength) == 0;
}

// The separator text of a join's arguments (the first slot of the joins made here), or null.
const LocalizedText* FindJoinSeparator(const FormatArgumentMap& arguments) {
  const FormatArgValue* separator = nullptr;
  if (arguments.IsValidId(0) && IsSeparatorName(arguments[0].key)) {
    separator = &arguments[0].value;
  } else {
    separator = arguments.Find(WideString(kJoinSeparatorArgumentName));
  }
  return separator != nullptr && HoldsText(*separator) ? &separator->text : nullptr;
}

// The join the value holds when it is a join of a separator that shows what separator shows.
const NamedFormatTextSource* JoinOfSeparator(const FormatArgValue& value, const LocalizedText& separator) {
  if (!HoldsText(value)) return nullptr;
  const TextSourceRecord& record = value.text.GetData()->GetSourceRecord();
  if (record.GetKind() != kTextSourceNamedFormat) return nullptr;
  const auto& join = static_cast<const NamedFormatTextSource&>(record);
  if (join.GetJoinShape().items < 1) return nullptr;
  const LocalizedText* own = FindJoinSeparator(join.GetArguments());
  return own != nullptr && SameSeparator(*own, separator) ? &join : nullptr;
}

JoinShape ShapeOfJoin(const CountedRef<CompiledFormatPattern>& pattern, const FormatArgumentMap& arguments) {
  JoinShape shape;
  const LocalizedText* separator = FindJoinSeparator(arguments);
  const int32 count = arguments.Count() - 1;
  if (separator == nullptr || count < 1 || !CompiledFormatPattern::IsJoinPattern(pattern, count)) return shape;
  for (int32 i = 0; i < count; ++i) {
    if (FindJoinItem(arguments, i) == nullptr) return shape;
  }
  shape.items = count;
  shape.leadingJoin = JoinOfSeparator(*FindJoinItem(arguments, 0), *separator) != nullptr;
  shape.trailingJoin = count > 1 && JoinOfSeparator(*FindJoinItem(arguments, count - 1), *separator) != nullptr;
  return shape;
}

}  // namespace

template <uint8 Kind, typename Arguments>
FormatTextSource<Kind, Arguments>::FormatTextSource(CountedRef<CompiledFormatPattern> pattern, Arguments&& arguments)
    : pattern_(std::move(pattern)), arguments_(std::move(arguments)) {
  if constexpr (Kind == kTextSourceNamedFormat) joinShape_ = ShapeOfJoin(pattern_, arguments_);
}

template <uint8 Kind, typename Arguments>
FormatTextSource<Kind, Arguments>::~FormatTextSource() {
  ReleaseArgumentTexts(arguments_);
}

template <uint8 Kind, typename Arguments>
int32 FormatTextSource<Kind, Arguments>::GetNestingDepth() const {
  return 1 + std::max(pattern_->GetNestingDepth(), DeepestArgument(arguments_));
}

namespace {

LocalizedText MakeJoinOf(const LocalizedText& separator, GrowableArray<FormatArgValue>&& values);

// The items of a join with every join of its separator among them, at any depth, replaced by
// its items, in order, without recursion; expanded tells whether there was such a join.
GrowableArray<FormatArgValue> AllItemsOfJoin(const NamedFormatTextSource& join, const LocalizedText& separator,
                                             bool& expanded) {
  struct Level {
    const NamedFormatTextSource* join;
    int32 next;
  };
  GrowableArray<FormatArgValue> items;
  GrowableArray<Level> levels;
  levels.Add(Level{&join, 0});
  while (levels.Count() > 0) {
    Level& level = levels[levels.Count() - 1];
    if (level.next == level.join->GetJoinShape().items) {
      levels.RemoveAt(levels.Count() - 1, 1, false);
      continue;
    }
    const FormatArgValue& item = *FindJoinItem(level.join->GetArguments(), level.next++);
    if (const NamedFormatTextSource* inner = JoinOfSeparator(item, separator)) {
      expanded = true;
      levels.Add(Level{inner, 0});
    } else {
      items.Add(item);
    }
  }
  return items;
}

}  // namespace

template <uint8 Kind, typename Arguments>
LocalizedText FormatTextSource<Kind, Arguments>::MakeShallowerText() const {
  if constexpr (Kind == kTextSourceNamedFormat) {
    // A join that holds joins of its separator shows what one join of all their items shows.
    if (joinShape_.items >= 1 && GetNestingDepth() > 2) {
      const LocalizedText& separator = *FindJoinSeparator(arguments_);
      bool expanded = false;
      GrowableArray<FormatArgValue> items = AllItemsOfJoin(*this, separator, expanded);
      if (expanded && items.Count() > 0) return MakeJoinOf(separator, std::move(items));
    }
  }
  return LocalizedText();
}

template <uint8 Kind, typename Arguments>
void FormatTextSource<Kind, Arguments>::AppendNestedTexts(GrowableArray<const LocalizedText*>& out) const {
  if (const LocalizedText* source = pattern_->GetKeptSourceText()) out.Add(source);
  AppendArgumentTexts(arguments_, out);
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
  out.Add(TextFormatData{text, pattern_, NamedCopyOf(arguments_)});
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

// The plain items of a join: its items but a leading and a trailing join.
int32 PlainItems(const JoinShape& shape) {
  return shape.items - (shape.leadingJoin ? 1 : 0) - (shape.trailingJoin ? 1 : 0);
}

// The items of a join to be, with the joins of the same separator at its ends taken in: a first
// item that is such a join, with no trailing join of its own and no more plain items than the
// list has after it, gives its items in its place, and so on into its own first item; the last
// item likewise. A list joined one item at a time, at either end, so takes in its last few
// steps only while they hold no more items than the step that takes them in: it stays a chain
// as deep as the logarithm of its length, each item taken in as often, and a step costs no more
// as the list grows.
GrowableArray<FormatArgValue> TakeInJoinsAtTheEnds(GrowableArray<FormatArgValue>&& values,
                                                   const LocalizedText& separator) {
  const int32 n = values.Count();
  if (n < 2) return std::move(values);
  const NamedFormatTextSource* firstJoin = JoinOfSeparator(values[0], separator);
  const NamedFormatTextSource* lastJoin = JoinOfSeparator(values[n - 1], separator);
  int32 plain = n - (firstJoin != nullptr ? 1 : 0) - (lastJoin != nullptr ? 1 : 0);
  // The joins taken in at one end, outermost first: each one's own join at that end is next.
  auto takeIn = [&plain, &separator](const NamedFormatTextSource* join, bool first) {
    GrowableArray<const NamedFormatTextSource*> taken;
    while (join != nullptr) {
      const JoinShape& shape = join->GetJoinShape();
      if ((first ? shape.trailingJoin : shape.leadingJoin) || PlainItems(shape) > plain) break;
      taken.Add(join);
      plain += PlainItems(shape);
      const bool further = first ? shape.leadingJoin : shape.trailingJoin;
      join = further ? JoinOfSeparator(*FindJoinItem(join->GetArguments(), first ? 0 : shape.items - 1), separator)
                     : nullptr;
    }
    return taken;
  };
  const GrowableArray<const NamedFormatTextSource*> left = takeIn(firstJoin, true);
  const GrowableArray<const NamedFormatTextSource*> right = takeIn(lastJoin, false);
  if (left.Count() == 0 && right.Count() == 0) return std::move(values);
  // Each join taken in gives its items but the one inside it, which the next gives in turn.
  const int32 middleFrom = left.Count() == 0 ? 0 : 1;
  const int32 middleTo = right.Count() == 0 ? n : n - 1;
  int32 total = middleTo - middleFrom + (left.Count() == 0 ? 0 : 1) + (right.Count() == 0 ? 0 : 1);
  for (const NamedFormatTextSource* join : left) total += join->GetJoinShape().items - 1;
  for (const NamedFormatTextSource* join : right) total += join->GetJoinShape().items - 1;
  GrowableArray<FormatArgValue> joined;
  joined.ReserveAtLeast(total);
  for (int32 k = left.Count() - 1; k >= 0; --k) {
    const FormatArgumentMap& arguments = left[k]->GetArguments();
    const int32 items = left[k]->GetJoinShape().items;
    for (int32 i = k == left.Count() - 1 ? 0 : 1; i < items; ++i) joined.Add(*FindJoinItem(arguments, i));
  }
  for (int32 i = middleFrom; i < middleTo; ++i) joined.Add(values[i]);
  for (int32 k = 0; k < right.Count(); ++k) {
    const FormatArgumentMap& arguments = right[k]->GetArguments();
    const int32 items = right[k]->GetJoinShape().items;
    for (int32 i = 0; i < (k == right.Count() - 1 ? items : items - 1); ++i) joined.Add(*FindJoinItem(arguments, i));
  }
  return joined;
}

template <typename Item, typename ValueOf>
LocalizedText JoinItems(const LocalizedText& separator, const GrowableArray<Item>& items,
                        ValueOf valueOf) {
  if (items.Count() == 0) return LocalizedText::EmptyData();
  GrowableArray<FormatArgValue> values;
  values.ReserveAtLeast(items.Count());
  for (int32 i = 0; i < items.Count(); ++i) values.Add(valueOf(items[i]));
  return MakeJoinOf(separator, TakeInJoinsAtTheEnds(std::move(values), separator));
}

}  // namespace

namespace {

// The join of the values (at least one) as they are.
LocalizedText MakeJoinOf(const LocalizedText& separator, GrowableArray<FormatArgValue>&& values) {
  const int32 count = values.Count();
  JoinShape shape;
  shape.items = count;
  shape.leadingJoin = JoinOfSeparator(values[0], separator) != nullptr;
  shape.trailingJoin = count > 1 && JoinOfSeparator(values[count - 1], separator) != nullptr;
  FormatArgumentMap arguments;
  arguments.Reserve(count + 1);
  arguments.Add(WideString(kJoinSeparatorArgumentName), FormatArgValue::FromText(separator));
  DecimalCounter name;
  for (int32 i = 0; i < count; ++i, name.Increment()) {
    arguments.Add(WideString(name.Digits(), name.Length()), std::move(values[i]));
  }
  const CountedRef<CompiledFormatPattern> pattern = CompiledFormatPattern::MakeJoin(count);
  WideString display = FormatPatternWithNamedArgs(pattern, arguments);
  return MakeGeneratedText(NamedFormatTextSource(pattern, std::move(arguments), shape), std::move(display));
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
