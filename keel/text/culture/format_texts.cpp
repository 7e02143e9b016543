// Formatted texts: the three format records, the formatting makers of LocalizedText and the
// joins.
#include "keel/text/culture/format_text_sources.h"

#include <algorithm>
#include <bit>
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
bool IsItemName(const char16* key, int32 keyLength, int32 index) {
  char16 digits[12];
  int32 length = 0;
  do {
    digits[length++] = char16(u'0' + index % 10);
    index /= 10;
  } while (index != 0);
  if (keyLength != length) return false;
  for (int32 i = 0; i < length; ++i) {
    if (key[i] != digits[length - 1 - i]) return false;
  }
  return true;
}

bool IsSeparatorName(const char16* key, int32 keyLength) {
  return keyLength == kJoinSeparatorArgumentNameLength &&
         std::char_traits<char16>::compare(key, kJoinSeparatorArgumentName, kJoinSeparatorArgumentNameLength) == 0;
}

// The item of that index among a named format's arguments: slot i + 1 first, where the maps of
// joins hold it, behind their separator.
const FormatArgValue* FindItemArgument(const FormatArgumentMap& arguments, int32 index) {
  if (arguments.IsValidId(index + 1) && IsItemName(arguments[index + 1].key.Chars(), arguments[index + 1].key.Len(), index)) {
    return &arguments[index + 1].value;
  }
  WideString name;
  name.AppendInt(index);
  return arguments.Find(name);
}

// The join the value holds when it is a join of a separator that shows what separator shows.
const JoinTextSource* JoinOfSeparator(const FormatArgValue& value, const LocalizedText& separator) {
  if (!HoldsText(value)) return nullptr;
  const auto* join = dynamic_cast<const JoinTextSource*>(&value.text.GetData()->GetSourceRecord());
  return join != nullptr && SameSeparator(join->GetSeparator(), separator) ? join : nullptr;
}

// How deep the joins of a separator among a join's values nest, the join itself counted, and
// how many items other than such joins they hold together.
struct JoinNesting {
  int32 levels = 1;
  int64 items = 0;
};

JoinNesting NestingOf(const GrowableArray<FormatArgValue>& values, const LocalizedText& separator) {
  JoinNesting nesting;
  for (const FormatArgValue& value : values) {
    // Only a named format can be a join: the other items are told apart by their kind alone.
    const bool named = HoldsText(value) && value.text.GetData()->GetSourceRecord().GetKind() == kTextSourceNamedFormat;
    const JoinTextSource* join = named ? JoinOfSeparator(value, separator) : nullptr;
    if (join == nullptr) {
      ++nesting.items;
      continue;
    }
    nesting.levels = std::max(nesting.levels, join->GetJoinLevels() + 1);
    nesting.items += join->GetAllItems();
  }
  return nesting;
}

// The items of a named format of a join's shape (a join pattern of its item count, its
// separator and every item), in order; false for any other.
bool ItemsOfJoinShape(const CountedRef<CompiledFormatPattern>& pattern, const FormatArgumentMap& arguments,
                      LocalizedText& separator, GrowableArray<FormatArgValue>& items) {
  const int32 count = arguments.Count() - 1;
  if (count < 1 || !CompiledFormatPattern::IsJoinPattern(pattern, count)) return false;
  const FormatArgValue* found = arguments.Find(WideString(kJoinSeparatorArgumentName));
  if (found == nullptr || !HoldsText(*found)) return false;
  items.ReserveAtLeast(count);
  for (int32 i = 0; i < count; ++i) {
    const FormatArgValue* item = FindItemArgument(arguments, i);
    if (item == nullptr) return false;
    items.Add(*item);
  }
  separator = found->text;
  return true;
}

// Finds a join's arguments by index: the pattern's references are its decimal names and the
// separator's name.
struct JoinArguments {
  const LocalizedText* separator;
  const GrowableArray<FormatArgValue>* items;
  FormatArgValue* scratch;
};

const FormatArgValue* GetJoinArgument(const void* state, const FormatArgumentTokenPayload& token, int32) {
  const JoinArguments& join = *static_cast<const JoinArguments*>(state);
  if (token.index >= 0) {
    const bool isItem = token.index < join.items->Count() && IsItemName(token.name, token.nameLength, token.index);
    return isItem ? &(*join.items)[token.index] : nullptr;
  }
  if (!IsSeparatorName(token.name, token.nameLength)) return nullptr;
  *join.scratch = FormatArgValue::FromText(*join.separator);
  return join.scratch;
}

WideString FormatJoin(const CountedRef<CompiledFormatPattern>& pattern, const LocalizedText& separator,
                      const GrowableArray<FormatArgValue>& items, uint8 rebuildTexts, uint8 useSourceStrings) {
  const DisplayString::InnerReads inner;
  int32 estimate = 0;
  {
    const int32 separatorLength = separator.ToString().Len();
    for (const FormatArgValue& item : items) {
      estimate = AddFormatEstimate(estimate, FormatArgValue::GetEstimatedLength(item));
      estimate = AddFormatEstimate(estimate, separatorLength);
    }
  }
  FormatArgValue scratch;
  const JoinArguments state{&separator, &items, &scratch};
  return FormatPatternWithGetter(pattern, &GetJoinArgument, &state, estimate, rebuildTexts, useSourceStrings);
}

}  // namespace

template <uint8 Kind, typename Arguments>
FormatTextSource<Kind, Arguments>::~FormatTextSource() {
  ReleaseArgumentTexts(arguments_);
}

template <uint8 Kind, typename Arguments>
int32 FormatTextSource<Kind, Arguments>::GetNestingDepth() const {
  return 1 + std::max(pattern_->GetNestingDepth(), DeepestArgument(arguments_));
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
  // A join is a named format of a record of its own: never one of these.
  const auto* o = dynamic_cast<const FormatTextSource*>(&other);
  return o != nullptr && CompiledFormatPattern::IsIdentical(pattern_, o->pattern_, compareFlags) &&
         SameArguments(arguments_, o->arguments_, compareFlags);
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
  // A named format of a join's shape is a join, whoever made it (a literal or a stream read).
  LocalizedText separator;
  GrowableArray<FormatArgValue> items;
  if (ItemsOfJoinShape(pattern, arguments, separator, items)) {
    WideString display = FormatJoin(pattern, separator, items, rebuildTexts, useSourceStrings);
    return MakeGeneratedText(JoinTextSource(pattern, std::move(separator), std::move(items)), std::move(display));
  }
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

JoinTextSource::JoinTextSource(CountedRef<CompiledFormatPattern> pattern, LocalizedText separator,
                               GrowableArray<FormatArgValue>&& items)
    : FormattedTextSource(std::move(pattern)), separator_(std::move(separator)), items_(std::move(items)) {
  const int32 count = items_.Count();
  leadingJoin_ = count > 1 && JoinOfSeparator(items_[0], separator_) != nullptr;
  trailingJoin_ = count > 1 && JoinOfSeparator(items_[count - 1], separator_) != nullptr;
  const JoinNesting nesting = NestingOf(items_, separator_);
  joinLevels_ = nesting.levels;
  allItems_ = nesting.items;
}

JoinTextSource::~JoinTextSource() {
  ReleaseNestedText(separator_);
  ReleaseArgumentTexts(items_);
}

bool JoinTextSource::IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const {
  const auto* o = dynamic_cast<const JoinTextSource*>(&other);
  return o != nullptr && CompiledFormatPattern::IsIdentical(pattern_, o->pattern_, compareFlags) &&
         separator_.IdenticalTo(o->separator_, compareFlags) && SameArguments(items_, o->items_, compareFlags);
}

FormatArgumentMap JoinTextSource::GetArguments() const {
  FormatArgumentMap arguments;
  arguments.Reserve(items_.Count() + 1);
  arguments.Add(WideString(kJoinSeparatorArgumentName), FormatArgValue::FromText(separator_));
  DecimalCounter name;
  for (int32 i = 0; i < items_.Count(); ++i, name.Increment()) {
    arguments.Add(WideString(name.Digits(), name.Length()), items_[i]);
  }
  return arguments;
}

WideString JoinTextSource::Format(uint8 rebuildTexts, uint8 useSourceStrings) const {
  return FormatJoin(pattern_, separator_, items_, rebuildTexts, useSourceStrings);
}

void JoinTextSource::GetFormatData(const LocalizedText& text, GrowableArray<TextFormatData>& out) const {
  out.Add(TextFormatData{text, pattern_, GetArguments()});
}

bool JoinTextSource::WriteLiteral(WideString& out, const CountedRef<DisplayString>&) const {
  out.AppendUnits(kKeywordNamedFormat, 19);
  out.AppendChar(u'(');
  pattern_->GetSourceText().ExportToString(out, true);
  out.AppendUnits(u", ", 2);
  AppendQuotedLiteral(out, WideString(kJoinSeparatorArgumentName));
  out.AppendUnits(u", ", 2);
  separator_.ExportToString(out, true);
  DecimalCounter name;
  for (int32 i = 0; i < items_.Count(); ++i, name.Increment()) {
    out.AppendUnits(u", \"", 3);
    out.AppendUnits(name.Digits(), name.Length());
    out.AppendUnits(u"\", ", 3);
    FormatArgValue::AppendLiteral(items_[i], out);
  }
  out.AppendChar(u')');
  return true;
}

int32 JoinTextSource::GetNestingDepth() const {
  return 1 + std::max({pattern_->GetNestingDepth(), separator_.GetNestingDepth(), DeepestArgument(items_)});
}

void JoinTextSource::AppendNestedTexts(GrowableArray<const LocalizedText*>& out) const {
  if (const LocalizedText* source = pattern_->GetKeptSourceText()) out.Add(source);
  out.Add(&separator_);
  AppendArgumentTexts(items_, out);
}

namespace {

// The plain items of a join: its items but a leading and a trailing join.
int32 PlainItems(const JoinTextSource& join) {
  return join.GetItems().Count() - (join.HasLeadingJoin() ? 1 : 0) - (join.HasTrailingJoin() ? 1 : 0);
}

// The join of the values (at least one) as they are, with the separator.
LocalizedText MakeJoinOf(const LocalizedText& separator, GrowableArray<FormatArgValue>&& values) {
  const CountedRef<CompiledFormatPattern> pattern = CompiledFormatPattern::MakeJoin(values.Count());
  WideString display = FormatJoin(pattern, separator, values, 0, 0);
  return MakeGeneratedText(JoinTextSource(pattern, separator, std::move(values)), std::move(display));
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
  const JoinTextSource* firstJoin = JoinOfSeparator(values[0], separator);
  const JoinTextSource* lastJoin = JoinOfSeparator(values[n - 1], separator);
  int32 plain = n - (firstJoin != nullptr ? 1 : 0) - (lastJoin != nullptr ? 1 : 0);
  // The joins taken in at one end, outermost first: each one's own join at that end is next.
  auto takeIn = [&plain, &separator](const JoinTextSource* join, bool first) {
    GrowableArray<const JoinTextSource*> taken;
    while (join != nullptr) {
      if ((first ? join->HasTrailingJoin() : join->HasLeadingJoin()) || PlainItems(*join) > plain) break;
      taken.Add(join);
      plain += PlainItems(*join);
      const GrowableArray<FormatArgValue>& items = join->GetItems();
      const bool further = first ? join->HasLeadingJoin() : join->HasTrailingJoin();
      join = further ? JoinOfSeparator(items[first ? 0 : items.Count() - 1], separator) : nullptr;
    }
    return taken;
  };
  const GrowableArray<const JoinTextSource*> left = takeIn(firstJoin, true);
  const GrowableArray<const JoinTextSource*> right = takeIn(lastJoin, false);
  if (left.Count() == 0 && right.Count() == 0) return std::move(values);
  // Each join taken in gives its items but the one inside it, which the next gives in turn.
  const int32 middleFrom = left.Count() == 0 ? 0 : 1;
  const int32 middleTo = right.Count() == 0 ? n : n - 1;
  int32 total = middleTo - middleFrom + (left.Count() == 0 ? 0 : 1) + (right.Count() == 0 ? 0 : 1);
  for (const JoinTextSource* join : left) total += join->GetItems().Count() - 1;
  for (const JoinTextSource* join : right) total += join->GetItems().Count() - 1;
  GrowableArray<FormatArgValue> joined;
  joined.ReserveAtLeast(total);
  for (int32 k = left.Count() - 1; k >= 0; --k) {
    const GrowableArray<FormatArgValue>& items = left[k]->GetItems();
    for (int32 i = k == left.Count() - 1 ? 0 : 1; i < items.Count(); ++i) joined.Add(items[i]);
  }
  for (int32 i = middleFrom; i < middleTo; ++i) joined.Add(values[i]);
  for (int32 k = 0; k < right.Count(); ++k) {
    const GrowableArray<FormatArgValue>& items = right[k]->GetItems();
    for (int32 i = 0; i < (k == right.Count() - 1 ? items.Count() : items.Count() - 1); ++i) joined.Add(items[i]);
  }
  return joined;
}

// The values with every join of the separator among them, at any depth, replaced by its items,
// in order, without recursion; expanded tells whether there was such a join.
GrowableArray<FormatArgValue> AllItemsOf(const GrowableArray<FormatArgValue>& values,
                                         const LocalizedText& separator, bool& expanded) {
  struct Level {
    const GrowableArray<FormatArgValue>* items;
    int32 next;
  };
  GrowableArray<FormatArgValue> items;
  GrowableArray<Level> levels;
  levels.Add(Level{&values, 0});
  while (levels.Count() > 0) {
    Level& level = levels[levels.Count() - 1];
    if (level.next == level.items->Count()) {
      levels.RemoveAt(levels.Count() - 1, 1, false);
      continue;
    }
    const FormatArgValue& item = (*level.items)[level.next++];
    if (const JoinTextSource* inner = JoinOfSeparator(item, separator)) {
      expanded = true;
      levels.Add(Level{&inner->GetItems(), 0});
    } else {
      items.Add(item);
    }
  }
  return items;
}

GrowableArray<FormatArgValue> AllItemsOfJoin(const JoinTextSource& join, bool& expanded) {
  return AllItemsOf(join.GetItems(), join.GetSeparator(), expanded);
}

// The items of a join to be, made one list of all their items when its joins of the separator
// nest deeper than twice the depth of a balanced list of as many items: a list grown at both
// ends in turn, or around another list, takes in no join at its ends, and without this nested
// one join deeper at every step, each join keeping a display string of all the items below it.
// Made flat once every so many steps, such a list stays that shallow; the flat copy costs those
// steps no more than the display strings of the whole list they write anyway.
GrowableArray<FormatArgValue> KeepShallow(GrowableArray<FormatArgValue>&& values, const LocalizedText& separator) {
  const JoinNesting nesting = NestingOf(values, separator);
  if (nesting.levels <= 2 * static_cast<int32>(std::bit_width(static_cast<uint64>(nesting.items))) + 4) {
    return std::move(values);
  }
  bool expanded = false;
  return AllItemsOf(values, separator, expanded);
}

template <typename Item, typename ValueOf>
LocalizedText JoinItems(const LocalizedText& separator, const GrowableArray<Item>& items,
                        ValueOf valueOf) {
  if (items.Count() == 0) return LocalizedText::EmptyData();
  GrowableArray<FormatArgValue> values;
  values.ReserveAtLeast(items.Count());
  for (int32 i = 0; i < items.Count(); ++i) values.Add(valueOf(items[i]));
  return MakeJoinOf(separator, KeepShallow(TakeInJoinsAtTheEnds(std::move(values), separator), separator));
}

}  // namespace

LocalizedText JoinTextSource::MakeShallowerText() const {
  // A join that holds joins of its separator shows what one join of all their items shows.
  if (GetNestingDepth() <= 2) return LocalizedText();
  bool expanded = false;
  GrowableArray<FormatArgValue> items = AllItemsOfJoin(*this, expanded);
  return expanded && items.Count() > 0 ? MakeJoinOf(separator_, std::move(items)) : LocalizedText();
}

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
