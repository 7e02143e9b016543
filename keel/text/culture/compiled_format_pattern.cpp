// Compiled format patterns and formatting them with ordered, named and record arguments.
#include "keel/text/culture/compiled_format_pattern.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/text/culture/culture_constants.h"
#include "keel/text/culture/culture_manager.h"

namespace keel {
namespace {

// Reserving beyond this many units on an estimate alone is left to the appends.
constexpr int64 kMaxReserveUnits = 1 << 20;

// A name equal to the token's name: same length, same units.
bool NameMatches(const WideString& name, const FormatArgumentTokenPayload& token) {
  // The length test comes first, so compare reads exactly as many units as both names have. Two
  // empty names match without a compare, and neither pointer is then read.
  return name.Len() == token.nameLength &&
         (token.nameLength == 0 ||
          std::char_traits<char16>::compare(name.Chars(), token.name, size_t(token.nameLength)) == 0);
}

}  // namespace

CompiledFormatPattern::CompiledFormatPattern(uint8 fromPlainString,
                                             CountedRef<FormatPatternDefinition> definition,
                                             LocalizedText sourceText, WideString sourceString)
    : fromPlainString_(fromPlainString),
      definition_(std::move(definition)),
      sourceText_(std::move(sourceText)),
      sourceString_(std::move(sourceString)) {
  // Compile and the formatting functions dereference the definition without a test of their own,
  // so a null one has to stop here. Compile runs without the lock because no other thread can hold
  // the object yet.
  KEEL_CHECK_MSG(!definition_.IsEmpty(), "a pattern needs a definition");
  Compile();
}

CompiledFormatPattern::CompiledFormatPattern(int32 joinItems)
    : fromPlainString_(0),
      definition_(GetDefaultFormatPatternDefinition()),
      sourceText_(LocalizedText::AsCultureInvariant(JoinPatternText(joinItems))),
      joinItems_(joinItems) {
  // What Compile makes of the text, without the tokenizer: an argument token for every item
  // and every separator, nothing else.
  ++compileCount_;
  // The tokens made below point into this string's buffer, so the string must stay unchanged for
  // as long as the segments live. IsFixed keeps formatting from recompiling the pattern, which
  // would replace it.
  sourceString_ = sourceText_.GetDisplayStringAsIs();
  sourceSnapshot_ = TextSnapshot(sourceText_);
  compileState_ = kWithArguments;
  // One token for each item and one for each gap between items: 3 items give 3 + 2 = 5 tokens.
  segments_.ReserveAtLeast(2 * joinItems - 1);
  const char16* const text = sourceString_.Chars();
  const char16* at = text;
  // Here at stands on the opening brace of the next reference. The name begins one unit later, the
  // range covers the name and both braces, and the second tag number is the reference's offset
  // from the start of the text.
  auto addArgument = [&](int32 nameLength, int32 index) {
    const TokenTextRange range{at, at + nameLength + 2, {0, static_cast<int32>(at - text)}};
    // The appended slot is raw storage, so the token is constructed in place. Assigning to it
    // would treat unset memory as a live token.
    const int32 slot = segments_.AppendUnset(1);
    ::new (static_cast<void*>(&segments_[slot])) ExpressionToken{
        MakeTokenValue<FormatArgumentToken>(FormatArgumentTokenPayload{at + 1, nameLength, index}), range};
    at += nameLength + 2;
  };
  // The digit count follows the index without dividing: at i = 10 it becomes 2 and nextPower 100,
  // at i = 100 it becomes 3 and nextPower 1000.
  int32 digits = 1;
  for (int32 i = 0, nextPower = 10; i < joinItems; ++i) {
    if (i == nextPower) {
      ++digits;
      // Multiplying 1000000000 by 10 would overflow int32, so the next threshold then becomes the
      // largest int32, which i never reaches inside the loop.
      nextPower = nextPower <= 0x7fffffff / 10 ? nextPower * 10 : 0x7fffffff;
    }
    addArgument(digits, i);
    // The index -1 marks a reference that has a name and no number; the argument getters test for
    // it. No separator follows the last item.
    if (i + 1 < joinItems) addArgument(kJoinSeparatorArgumentNameLength, -1);
  }
  // The token widths are computed apart from the text, so this catches the two drifting apart.
  // With a separator name of 9 units, two items take 3 + 11 + 3 = 17 units.
  KEEL_CHECK_MSG(at == text + sourceString_.Len(), "a join pattern's tokens do not cover its text");
}

CompiledFormatPattern::~CompiledFormatPattern() {
  // The snapshot shares the source text's data: it lets go first, so that the last reference
  // goes through ReleaseNestedText and a chain of patterns made from texts is released in a loop.
  sourceSnapshot_ = TextSnapshot();
  ReleaseNestedText(sourceText_);
}

namespace {

// The units of the join pattern of count items: the braces and a digit of every index, a
// further digit of every index from each power of ten on, and the separators between.
int32 JoinPatternLength(int32 count) {
  // For 12 items the first term gives 36, and the loop adds 12 - 10 = 2 for the second digits of
  // 10 and 11. That makes 38 units, which is ten items of 3 and two of 4; the separators come on
  // top.
  int64 length = int64(count) * 3 + int64(count - 1) * (2 + kJoinSeparatorArgumentNameLength);
  for (int64 power = 10; power <= count - 1; power *= 10) length += count - power;
  // The sum is kept in 64 bits and saturates here, so a huge count cannot turn into a negative
  // length.
  return length < 0x7fffffff ? static_cast<int32>(length) : 0x7fffffff;
}

}  // namespace

WideString CompiledFormatPattern::JoinPatternText(int32 count) {
  WideString pattern;
  pattern.Reserve(JoinPatternLength(count));
  // The counter moves in step with i in the loop header, so its digits are the decimal text of i
  // at each pass.
  DecimalCounter index;
  for (int32 i = 0; i < count; ++i, index.Increment()) {
    pattern.AppendChar(u'{');
    pattern.AppendUnits(index.Digits(), index.Length());
    pattern.AppendChar(u'}');
    if (i + 1 < count) {
      pattern.AppendChar(u'{');
      pattern.AppendUnits(kJoinSeparatorArgumentName, kJoinSeparatorArgumentNameLength);
      pattern.AppendChar(u'}');
    }
  }
  return pattern;
}

CountedRef<CompiledFormatPattern> CompiledFormatPattern::MakeJoin(int32 count) {
  KEEL_CHECKF(count >= 1, "a join pattern of %d items", count);
  // A join pattern never changes, so joins of a few items, the ones made most (a list joined
  // one item at a time makes one at every step), share theirs: made once, never freed.
  constexpr int32 kShared = 16;
  // The array has one slot more than kShared so that the count itself is the subscript; slot 0
  // stays null and the check above keeps it from being asked for. The initialisation of a local
  // static runs once even when several threads arrive together.
  if (count <= kShared) {
    static const CountedRef<CompiledFormatPattern>* const shared = [] {
      auto* made = new CountedRef<CompiledFormatPattern>[kShared + 1];
      for (int32 i = 1; i <= kShared; ++i) made[i] = CountedRef<CompiledFormatPattern>::Own(new CompiledFormatPattern(i));
      return made;
    }();
    return shared[count];
  }
  return CountedRef<CompiledFormatPattern>::Own(new CompiledFormatPattern(count));
}

bool CompiledFormatPattern::IsJoinPattern(const CountedRef<CompiledFormatPattern>& pattern, int32 count) {
  if (pattern.IsEmpty() || count < 1) return false;
  if (pattern->joinItems_ >= 0) return pattern->joinItems_ == count;
  // Another definition may cut the same text into different tokens, so equal text proves nothing
  // unless the definition is the very same object.
  if (pattern->definition_.Get() != GetDefaultFormatPatternDefinition().Get()) return false;
  if (pattern->fromPlainString_ == 0 && !pattern->sourceText_.IsCultureInvariant()) return false;
  const DisplayString::InnerReads inner;
  const WideString& text = GetSourceDisplayString(pattern);
  // The length first, so that most other patterns need no comparison.
  return text.Len() == JoinPatternLength(count) && WideString::Equals(text, JoinPatternText(count), false);
}

CountedRef<CompiledFormatPattern> CompiledFormatPattern::MakeFromString(
    WideString pattern, CountedRef<FormatPatternDefinition> definition) {
  // The flag 1 makes the string the only source: the source text stays a default one, and neither
  // Compile nor RecompileIfStale consults it.
  return CountedRef<CompiledFormatPattern>::Own(new CompiledFormatPattern(
      1, std::move(definition), LocalizedText(), std::move(pattern)));
}

CountedRef<CompiledFormatPattern> CompiledFormatPattern::MakeFromString(WideString pattern) {
  return MakeFromString(std::move(pattern), GetDefaultFormatPatternDefinition());
}

CountedRef<CompiledFormatPattern> CompiledFormatPattern::MakeFromText(const LocalizedText& text) {
  return MakeFromTextWithDefinition(text, GetDefaultFormatPatternDefinition());
}

CountedRef<CompiledFormatPattern> CompiledFormatPattern::MakeFromTextWithDefinition(
    const LocalizedText& text, CountedRef<FormatPatternDefinition> definition) {
  // The string is passed empty because Compile, called from the constructor, fills it from the
  // text.
  return CountedRef<CompiledFormatPattern>::Own(
      new CompiledFormatPattern(0, std::move(definition), text, WideString()));
}

CountedRef<CompiledFormatPattern> CompiledFormatPattern::MakeEmpty() {
  return MakeFromText(LocalizedText());
}

LocalizedText CompiledFormatPattern::GetSourceText() const {
  // No lock is needed for the plain string, since Compile rewrites sourceString_ only for patterns
  // made from texts.
  return fromPlainString_ != 0 ? LocalizedText::FromStringCopy(sourceString_) : sourceText_;
}

const WideString& CompiledFormatPattern::GetSourceDisplayString(
    const CountedRef<CompiledFormatPattern>& pattern) {
  KEEL_CHECK_MSG(!pattern.IsEmpty(), "the source of a null pattern");
  // This reference points into the pattern, so the caller must keep the pattern alive while using
  // it. For a text the result comes from the text itself and can be newer than the string the
  // tokens were cut from.
  if (pattern->fromPlainString_ != 0) return pattern->sourceString_;
  return pattern->sourceText_.ToString();
}

void AppendFormatArgumentTextWithOptions(const FormatArgValue& value, const FormatContext& options,
                                         WideString& out) {
  AppendFormatArgumentText(value, options.rebuildTexts, options.useSourceStrings, out);
}

void CompiledFormatPattern::Compile() {
  const DisplayString::InnerReads inner;  // the pattern's reads are its own, not the caller's
  // The old tokens go before their string does: argument and literal tokens refer to pattern units
  // by pointer, and the string may be replaced just below.
  segments_.Clear();
  ++compileCount_;
  if (fromPlainString_ == 0) {
    sourceString_ = sourceText_.ToString();
    // Taken after ToString, so the snapshot describes the text as it stood once the compiled
    // string had been read.
    sourceSnapshot_ = TextSnapshot(sourceText_);
  }
  // The state starts at no arguments and is raised by the first argument token. The factor starts
  // at 1, for the arguments' own text, and grows by one for each modifier that says it uses the
  // arguments.
  compileState_ = kNoArguments;
  literalLength_ = 0;
  argumentFactor_ = 1;
  TokenizerResult tokens = definition_->Tokenize(sourceString_.Chars(), sourceString_.Len());
  if (tokens.IsError()) {
    // The pattern readers take every text, so this is only a definition of another grammar.
    segments_.Clear();
    compileState_ = kFailed;
    compileError_ = tokens.TakeError();
    return;
  }
  segments_ = std::move(tokens.Value());
  for (int32 i = 0; i < segments_.Count(); ++i) {
    const KeyedCallable& token = segments_[i].value;
    if (const auto* literal = GetIf<FormatLiteralTextToken>(token)) {
      literalLength_ += literal->length;
    } else if (token.HasType(FormatEscapedCharToken::Id())) {
      literalLength_ += 1;
    } else if (token.HasType(FormatArgumentToken::Id())) {
      compileState_ = kWithArguments;
      // An argument takes the modifier right behind it along, and the extra step of i skips that
      // modifier. The branch for a lone modifier below is therefore reached only when no argument
      // stands directly before it.
      if (i + 1 < segments_.Count()) {
        if (const auto* modifier = GetIf<FormatArgumentModifierToken>(segments_[i + 1].value)) {
          int32 length = 0;
          bool usesArguments = false;
          modifier->modifier->GetLengthEstimate(&length, &usesArguments);
          literalLength_ += length;
          if (usesArguments) ++argumentFactor_;
          ++i;
        }
      }
    } else if (const auto* modifier = GetIf<FormatArgumentModifierToken>(token)) {
      // A modifier must follow an argument reference; the message is the library's localized
      // text, with the modifier as written and the location the tokenizer recorded.
      const CountedRef<CompiledFormatPattern> message = MakeFromText(LocalizedText::FromKey(
          kModifierWithoutArgumentMessage, kFormatPatternNamespace, kModifierWithoutArgumentKey));
      GrowableArray<FormatArgValue> arguments;
      // The token's text begins after the separator, so one step back and one more unit of length
      // include the separator in the quoted modifier.
      arguments.Add(FormatArgValue::FromText(LocalizedText::FromPlainString(
          WideString(modifier->text - 1, modifier->textLength + 1))));
      arguments.Add(FormatArgValue::FromInt64(segments_[i].range.tag[1]));
      // The message is a pattern object of its own, so formatting it takes that object's lock and
      // not the one the caller may hold on this pattern.
      compileError_ = LocalizedText::FormatOrdered(message, std::move(arguments)).ToString();
      // Cleared only after the message is built, because modifier and the location come from these
      // segments. With no segments left, formatting returns the source string.
      segments_.Clear();
      compileState_ = kFailed;
      return;
    }
  }
}

// The tests run from cheap to dear: a plain string cannot change, an unchanged snapshot ends the
// check, and only then are the display strings compared.
void CompiledFormatPattern::RecompileIfStale() {
  if (fromPlainString_ != 0) return;
  const DisplayString::InnerReads inner;
  if (sourceText_.IdenticalTo(LocalizedText())) return;
  if (sourceSnapshot_.IsSameText(sourceText_)) return;
  // The string compiled last decides: a text whose revisions moved while its display string
  // stayed needs no new tokens.
  const bool sameDisplay = WideString::Equals(sourceString_, sourceText_.ToString(), false);
  // Renewed even when the string is the same, so that the next call can stop at the snapshot test
  // instead of comparing the strings again.
  sourceSnapshot_ = TextSnapshot(sourceText_);
  if (!sameDisplay) Compile();
}

bool CompiledFormatPattern::IsIdentical(const CountedRef<CompiledFormatPattern>& a,
                                        const CountedRef<CompiledFormatPattern>& b,
                                        uint8 compareFlags) {
  // Two null patterns are identical by this test. Past it, one null is enough to make them differ,
  // as is one pattern from a text and one from a plain string.
  if (a.Get() == b.Get()) return true;
  if (a.IsEmpty() || b.IsEmpty() || a->fromPlainString_ != b->fromPlainString_) return false;
  if (a->fromPlainString_ == 0) return a->sourceText_.IdenticalTo(b->sourceText_, compareFlags);
  return (compareFlags & kTextCompareDisplayStrings) != 0 &&
         WideString::Equals(a->sourceString_, b->sourceString_, false);
}

int32 CompiledFormatPattern::GetCompileState(const CountedRef<CompiledFormatPattern>& pattern) {
  KEEL_CHECK_MSG(!pattern.IsEmpty(), "the compile state of a null pattern");
  ScopedLock lock(pattern->lock_);
  // This is what the last compile left. Nothing is recompiled here, so a source text that has
  // changed since shows only after a call that goes through RecompileIfStale, such as formatting
  // or Validate.
  return pattern->compileState_;
}

bool CompiledFormatPattern::IsCompiled(const CountedRef<CompiledFormatPattern>& pattern) {
  ScopedLock lock(pattern->lock_);
  return pattern->compileState_ != kFailed;
}

void CompiledFormatPattern::GetArgumentNames(const CountedRef<CompiledFormatPattern>& pattern,
                                             GrowableArray<WideString>& names) {
  ScopedLock lock(pattern->lock_);
  pattern->RecompileIfStale();
  // A failed pattern and one without arguments both leave the caller's list as it was.
  if (pattern->compileState_ != kWithArguments) return;
  for (const ExpressionToken& token : pattern->segments_) {
    if (const auto* argument = GetIf<FormatArgumentToken>(token.value)) {
      bool present = false;
      // The scan covers names the caller already had in the list, so several patterns can be
      // collected into one list without repeating an argument name.
      for (const WideString& name : names) present = present || NameMatches(name, *argument);
      if (!present) names.Add(WideString(argument->name, argument->nameLength));
    } else if (const auto* modifier = GetIf<FormatArgumentModifierToken>(token.value)) {
      modifier->modifier->CollectArgumentNames(names);
    }
  }
}

bool CompiledFormatPattern::Validate(const CountedRef<CompiledFormatPattern>& pattern,
                                     const CountedRef<Culture>& culture,
                                     GrowableArray<WideString>& messages) {
  ScopedLock lock(pattern->lock_);
  return pattern->ValidateLocked(culture, messages);
}

bool CompiledFormatPattern::ValidateLocked(const CountedRef<Culture>& culture,
                                           GrowableArray<WideString>& messages) {
  RecompileIfStale();
  if (compileState_ == kFailed) {
    if (!compileError_.IsEmpty()) messages.Add(compileError_);
    return false;
  }
  if (compileState_ == kNoArguments) return true;
  CountedRef<Culture> used = culture;
  // The fallback is looked up only once the pattern is known to have arguments; a failed or purely
  // literal pattern is answered without any culture.
  if (used.IsEmpty()) used = CultureManager::Get()->GetTextCulture();
  KEEL_CHECK_MSG(!used.IsEmpty(), "a pattern is validated without a text culture");
  bool valid = true;
  for (const ExpressionToken& token : segments_) {
    const auto* modifier = GetIf<FormatArgumentModifierToken>(token.value);
    // The loop goes on after a failure, so that each modifier can add its own message.
    if (modifier != nullptr && !modifier->modifier->Validate(used, messages)) valid = false;
  }
  return valid;
}

// --- Formatting ----------------------------------------------------------------------------

namespace {

void AppendSpecial(WideString& out, char16 c) {
  // A definition gives 0 for a character its grammar lacks; appending that would put a null unit
  // into the text.
  if (c != 0) out.AppendChar(c);
}

// The caller holds the pattern's lock unless the pattern is fixed, since the recompile below can
// replace the segments being walked.
WideString FormatSegments(CompiledFormatPattern& pattern, const FormatContext& context) {
  if (!pattern.IsFixed()) {
    if (!pattern.IsFromPlainString() && context.rebuildTexts != 0) {
      // The rebuild has to come before RecompileIfStale, which then sees the new display string
      // and cuts new tokens within the same call.
      RebuildTextIfStale(pattern.GetSourceText());
    }
    pattern.RecompileIfStale();
  }
  const ExpressionTokenArray& segments = pattern.GetSegments();
  // There are no segments after a failed compile or for an empty pattern; the source string is the
  // right result for both.
  if (segments.Count() == 0) return pattern.GetSourceString();
  WideString out;
  // For literals of 4 units, factor 1 and an estimate of 10, this is 14. The product is formed in
  // 64 bits because a saturated estimate times the factor would overflow int32.
  const int64 reserve = int64(pattern.GetArgumentFactor()) * int64(context.estimatedLength) +
                        int64(pattern.GetLiteralLength());
  if (reserve >= 1) {
    out.CharArray().ReserveAtLeast(int32(reserve < kMaxReserveUnits ? reserve : kMaxReserveUnits) + 1);
  }
  const FormatPatternDefinition& definition = *pattern.GetDefinition();
  // Counts argument references, not segments, and also advances for a reference whose argument is
  // missing, so later references keep their positions.
  int32 ordinal = 0;
  for (int32 i = 0; i < segments.Count(); ++i) {
    const KeyedCallable& token = segments[i].value;
    if (const auto* literal = GetIf<FormatLiteralTextToken>(token)) {
      out.AppendUnits(literal->chars, literal->length);
    } else if (const auto* escaped = GetIf<FormatEscapedCharToken>(token)) {
      out.AppendChar(escaped->character);
    } else if (const auto* argument = GetIf<FormatArgumentToken>(token)) {
      KEEL_CHECK_MSG(context.argumentGetter != nullptr, "formatting without an argument getter");
      // The value is used up before the getter is called again, which lets a getter return the
      // same scratch object every time.
      const FormatArgValue* value = context.argumentGetter(context.getterState, *argument, ordinal);
      ++ordinal;
      const FormatArgumentModifierTokenPayload* modifier =
          i + 1 < segments.Count() ? GetIf<FormatArgumentModifierToken>(segments[i + 1].value) : nullptr;
      // Here i does not skip the modifier, so the next pass writes it out behind the restored
      // reference.
      if (value == nullptr) {
        AppendSpecial(out, definition.ArgumentOpenChar());
        out.AppendUnits(argument->name, argument->nameLength);
        AppendSpecial(out, definition.ArgumentCloseChar());
      } else if (modifier != nullptr) {
        modifier->modifier->Evaluate(*value, context, out);
        ++i;
      } else {
        AppendFormatArgumentText(*value, context.rebuildTexts, context.useSourceStrings, out);
      }
    } else if (const auto* modifier = GetIf<FormatArgumentModifierToken>(token)) {
      // Compile rejects a modifier without an argument and an evaluated one is skipped, so this
      // one follows a reference that found no argument.
      AppendSpecial(out, definition.ModifierSeparator());
      out.AppendUnits(modifier->text, modifier->textLength);
    }
  }
  return out;
}

void CheckFormattingAllowed() {
  // Formatting from within the culture manager's own initialisation finds no format culture.
  KEEL_CHECK_MSG(CultureManager::Get()->IsInitialized(),
                 "a pattern is formatted while the culture manager initialises");
}

// Both pointers are borrowed for the length of one formatting call; the pattern text serves only
// the warning.
struct OrderedState {
  const GrowableArray<FormatArgValue>* arguments;
  const WideString* patternText;
};

const FormatArgValue* GetOrderedFormatArgument(const void* state,
                                               const FormatArgumentTokenPayload& token, int32 ordinal) {
  const OrderedState& ordered = *static_cast<const OrderedState*>(state);
  int32 index = token.index;
  if (index == -1) {
    KEEL_LOG(FormatPatternLogChannel, kLogLevelWarning,
             u"Named argument {%ls} at position %d in the ordered pattern \"%ls\" takes the "
             u"argument of its position",
             WideString(token.name, token.nameLength).Chars(), ordinal,
             ordered.patternText->Chars());
    // In a pattern with the references a, 0 and b, the ordinals are 0, 1 and 2: a takes argument
    // 0, the numbered reference also takes argument 0, and b takes argument 2.
    index = ordinal;
  }
  // A null result is not an error: FormatSegments then writes the reference back as it stood.
  if (index < 0 || index >= ordered.arguments->Count()) return nullptr;
  return &(*ordered.arguments)[index];
}

const FormatArgValue* GetNamedFormatArgument(const void* state,
                                             const FormatArgumentTokenPayload& token, int32) {
  // The map's keys are distinct, so any entry whose key matches is the one a scan in slot
  // order would find. A scan per argument made a join of n items cost n * n compares, and a
  // key made for the hashed lookup an allocation per argument. A join's map holds its
  // separator in the first slot and item i in slot i + 1, and maps built in index order hold
  // a decimal name at its index: those slots are tried first.
  const FormatArgumentMap& map = *static_cast<const FormatArgumentMap*>(state);
  // Index 3 tries slot 4, its place in a join's map, and then slot 3. A named reference has index
  // -1 and tries slot 0 first; its second hint, -1, has to be refused by IsValidId.
  const int32 hints[2] = {token.index >= 0 ? token.index + 1 : 0, token.index};
  for (const int32 id : hints) {
    // A hint is only a guess, so the key is compared before the value is used; a wrong guess costs
    // one comparison and falls through to the lookup.
    if (map.IsValidId(id) && NameMatches(map[id].key, token)) return &map[id].value;
  }
  return map.Find(WideString(token.name, token.nameLength));
}

struct RecordState {
  const GrowableArray<FormatArgRecord>* records;
  FormatArgValue* scratch;
};

const FormatArgValue* GetRecordFormatArgument(const void* state,
                                              const FormatArgumentTokenPayload& token, int32) {
  const RecordState& records = *static_cast<const RecordState*>(state);
  for (const FormatArgRecord& record : *records.records) {
    // With duplicate names the first record in the array wins.
    if (NameMatches(record.name, token)) {
      *records.scratch = FormatArgRecord::ToArgumentValue(record);
      // The pointer stays the same from call to call and the next match overwrites its value, so a
      // caller must finish with one argument before asking for another.
      return records.scratch;
    }
  }
  return nullptr;
}

}  // namespace

WideString FormatPatternWithGetter(const CountedRef<CompiledFormatPattern>& pattern, FormatArgumentGetter getter,
                                   const void* state, int32 estimatedLength, uint8 rebuildTexts,
                                   uint8 useSourceStrings) {
  CheckFormattingAllowed();
  // The arguments' and the pattern's reads are the formatting's own, not the caller's.
  const DisplayString::InnerReads inner;
  FormatContext context;
  context.argumentGetter = getter;
  context.getterState = state;
  context.estimatedLength = estimatedLength;
  context.rebuildTexts = rebuildTexts;
  context.useSourceStrings = useSourceStrings;
  return FormatWithCompiledPattern(pattern, context);
}

int32 AddFormatEstimate(int32 total, int32 length) {
  const int64 sum = int64(total) + int64(length);
  // Once the total reaches the largest int32, adding further lengths leaves it there. The estimate
  // steers only how much is reserved, so being too large or too small does not change the text.
  return sum < 0x7fffffff ? int32(sum) : 0x7fffffff;
}

WideString FormatWithCompiledPattern(const CountedRef<CompiledFormatPattern>& pattern,
                                     const FormatContext& context) {
  // This reference keeps the pattern alive for the whole call. It is declared before the lock, so
  // the lock is released before the reference is dropped.
  CountedRef<CompiledFormatPattern> held = pattern;
  KEEL_CHECK_MSG(!held.IsEmpty(), "formatting a null pattern");
  if (context.useSourceStrings != 0) {
    // No cache: every source-language formatting compiles the source string anew.
    const LocalizedText source = held->GetSourceText();
    if (context.rebuildTexts != 0) RebuildTextIfStale(source);
    // The replacement is a plain-string pattern private to this call, so the recompile check
    // returns at once. It keeps the original's definition so that the source string is read by the
    // same grammar.
    held = CompiledFormatPattern::MakeFromString(source.BuildInvariantDisplayString(), held->GetDefinition());
  }
  // A pattern that never changes is read by any number of threads at once.
  if (held->IsFixed()) return FormatSegments(*held, context);
  // Held for the whole formatting, because the getters receive tokens from the segments, and a
  // recompile on another thread would replace those.
  ScopedLock lock(held->GetLock());
  return FormatSegments(*held, context);
}

WideString FormatPatternWithOrderedArgs(const CountedRef<CompiledFormatPattern>& pattern,
                                        const GrowableArray<FormatArgValue>& arguments,
                                        uint8 rebuildTexts, uint8 useSourceStrings) {
  const DisplayString::InnerReads inner;
  int32 estimate = 0;
  for (const FormatArgValue& value : arguments) estimate = AddFormatEstimate(estimate, FormatArgValue::GetEstimatedLength(value));
  // Kept in a local because the state below points to it until the call returns.
  const WideString patternText =
      pattern->IsFromPlainString() ? pattern->GetSourceString() : pattern->GetSourceText().ToString();
  const OrderedState state{&arguments, &patternText};
  return FormatPatternWithGetter(pattern, &GetOrderedFormatArgument, &state, estimate, rebuildTexts, useSourceStrings);
}

WideString FormatPatternWithNamedArgs(const CountedRef<CompiledFormatPattern>& pattern,
                                      const FormatArgumentMap& arguments, uint8 rebuildTexts,
                                      uint8 useSourceStrings) {
  int32 estimate = 0;
  for (const NamedFormatArgument& entry : arguments) {
    estimate = AddFormatEstimate(estimate, FormatArgValue::GetEstimatedLength(entry.value));
  }
  // The getter casts the untyped state back to a FormatArgumentMap, so this getter and the map's
  // address must be passed together.
  return FormatPatternWithGetter(pattern, &GetNamedFormatArgument, &arguments, estimate, rebuildTexts, useSourceStrings);
}

WideString FormatPatternWithArgRecords(const CountedRef<CompiledFormatPattern>& pattern,
                                       const GrowableArray<FormatArgRecord>& arguments,
                                       uint8 rebuildTexts, uint8 useSourceStrings) {
  const DisplayString::InnerReads inner;
  int32 estimate = 0;
  for (const FormatArgRecord& record : arguments) estimate = AddFormatEstimate(estimate, record.textValue.ToString().Len());
  // The starting value is a placeholder; GetRecordFormatArgument assigns the matching record's
  // value before it hands out the pointer.
  FormatArgValue scratch = FormatArgValue::FromText(LocalizedText());
  const RecordState state{&arguments, &scratch};
  return FormatPatternWithGetter(pattern, &GetRecordFormatArgument, &state, estimate, rebuildTexts, useSourceStrings);
}

}  // namespace keel
