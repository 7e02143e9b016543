// The format-pattern grammar: the token readers, the default definition and the modifier
// registry.
#include "keel/text/culture/format_pattern_definition.h"

#include <utility>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/strings/string_hash.h"
#include "keel/text/culture/format_modifiers.h"
#include "keel/text/localization/key_string_pool.h"

namespace keel {

// Cuts the text of a format pattern into tokens and keeps the table of modifier factories by name.
// Tokenize notes its definition in a thread-local pointer and hands the text to the generic
// tokenizer with four readers; a reader that does not recognise the text at hand adds no token and
// reports no error. The modifier reader finds a factory by the hashed name and calls it with the
// parameter text and a strong reference to the noted definition, so a CountedRef must already hold
// that definition. Tokens point into the pattern text, which has to outlive them.
uint32 ByteRangeHash(const char16* chars, int32 length) {
  const uint32* table = StringHashByteTable();
  // Seed 0 with no final inversion, so empty text hashes to 0, the same hash a default-constructed
  // view carries.
  uint32 crc = 0;
  for (int32 i = 0; i < length; ++i) {
    const uint16 unit = chars[i];
    // The low byte goes in before the high byte whatever the machine's byte order: u'A' (0x0041)
    // feeds 0x41, then 0x00.
    crc = (crc >> 8) ^ table[(crc ^ (unit & 0xff)) & 0xff];
    crc = (crc >> 8) ^ table[(crc ^ (unit >> 8)) & 0xff];
  }
  return crc;
}

HashedStringView::HashedStringView(const HashedStringView& other)
    : chars(other.chars), length(other.length), hash(other.hash), storage(other.storage) {
  // An owning copy must point at its own buffer, or it would dangle once the other view is gone.
  // With empty storage the view borrows its characters and keeps the copied pointer.
  if (!storage.IsEmpty()) chars = storage.Chars();
}

HashedStringView::HashedStringView(HashedStringView&& other) noexcept
    : chars(other.chars), length(other.length), hash(other.hash), storage(std::move(other.storage)) {
  if (!storage.IsEmpty()) chars = storage.Chars();
}

HashedStringView& HashedStringView::operator=(const HashedStringView& other) {
  // The copy is made in a temporary and then moved in, so the repointing rule stays in the move
  // assignment.
  if (this != &other) *this = HashedStringView(other);
  return *this;
}

HashedStringView& HashedStringView::operator=(HashedStringView&& other) noexcept {
  if (this == &other) return *this;
  chars = other.chars;
  length = other.length;
  hash = other.hash;
  // Assigning a borrowing view to an owning one drops the old characters here, and the pointer
  // copied above then stands.
  storage = std::move(other.storage);
  if (!storage.IsEmpty()) chars = storage.Chars();
  return *this;
}

HashedStringView HashedStringView::Of(const char16* chars, int32 length) {
  HashedStringView view;
  view.chars = chars;
  view.length = length;
  view.hash = ByteRangeHash(chars, length);
  return view;
}

HashedStringView HashedStringView::Owning(WideString text) {
  HashedStringView view;
  view.storage = std::move(text);
  // Read from the view's storage, not from the parameter, which has already been moved from.
  view.chars = view.storage.Chars();
  view.length = view.storage.Len();
  view.hash = ByteRangeHash(view.chars, view.length);
  return view;
}

bool HashedStringView::Equals(const HashedStringView& other) const {
  if (length != other.length) return false;
  for (int32 i = 0; i < length; ++i) {
    if (chars[i] != other.chars[i]) return false;
  }
  return true;
}

// --- Readers -------------------------------------------------------------------------------

KEEL_DEFINE_TOKEN_TYPE_ID(FormatArgumentTokenTypeId, 0x3c1f9a27, 0x8e2d4b61, 0xa7f05c93, 0x16d4e8b2)
KEEL_DEFINE_TOKEN_TYPE_ID(FormatLiteralTextTokenTypeId, 0x5b7e2d04, 0x41c9f8a3, 0x9d36e1b7, 0x72a0c54f)
KEEL_DEFINE_TOKEN_TYPE_ID(FormatEscapedCharTokenTypeId, 0xe4a81c6d, 0x0f9b3726, 0xc52d7e18, 0x8b6f4a93)
KEEL_DEFINE_TOKEN_TYPE_ID(FormatArgumentModifierTokenTypeId, 0x91d3b75e, 0x6a28f0c4, 0x3e7c9b12, 0xd5084f6a)

namespace {

// The definition whose Tokenize runs on this thread: the modifier factories compile their
// sub-patterns with it.
thread_local const FormatPatternDefinition* tokenizingDefinition = nullptr;

// Saves and restores the previous pointer rather than clearing it, because a factory may tokenize
// a sub-pattern on the same thread and the outer run still needs its own definition afterwards.
class TokenizingDefinitionScope {
 public:
  explicit TokenizingDefinitionScope(const FormatPatternDefinition* definition)
      : previous_(tokenizingDefinition) {
    tokenizingDefinition = definition;
  }
  ~TokenizingDefinitionScope() { tokenizingDefinition = previous_; }
  TokenizingDefinitionScope(const TokenizingDefinitionScope&) = delete;
  TokenizingDefinitionScope& operator=(const TokenizingDefinitionScope&) = delete;

 private:
  const FormatPatternDefinition* previous_;
};

using Verdict = int32;
constexpr Verdict kAccept = ExpressionTokenList::kAcceptChar;
constexpr Verdict kStop = ExpressionTokenList::kStopBeforeChar;
constexpr Verdict kFail = ExpressionTokenList::kFailAtChar;

// The decimal value of a name made only of digits, or -1 (also for names beyond int32).
int32 ArgumentIndexOf(const char16* name, int32 length) {
  // Without this an empty name would come out as index 0 and be taken for the first argument.
  if (length == 0) return -1;
  // 64 bits leave room for one digit past the limit before the check: 2147483647 is accepted,
  // 2147483648 gives -1. Leading zeros are allowed, so 007 gives 7.
  int64 index = 0;
  for (int32 i = 0; i < length; ++i) {
    if (!IsDigit(name[i])) return -1;
    index = index * 10 + (name[i] - u'0');
    if (index > 0x7fffffff) return -1;
  }
  return static_cast<int32>(index);
}

OptionalErrorText ReadFormatArgument(char16 open, char16 close, ExpressionTokenList& list) {
  std::optional<TokenTextRange> range = list.ConsumeChar(open, nullptr);
  if (!range) return std::nullopt;
  const char16* nameStart = range->end;
  // The name runs to the first closing character and is not trimmed. An opening character inside
  // it is part of the name.
  range = list.ConsumeWhile([close](char16 c) { return c == close ? kStop : kAccept; }, &*range);
  if (!range) return std::nullopt;
  const char16* nameEnd = range->end;
  range = list.ConsumeChar(close, &*range);
  if (!range) return std::nullopt;
  const int32 length = static_cast<int32>(nameEnd - nameStart);
  list.AddToken(*range, MakeTokenValue<FormatArgumentToken>(FormatArgumentTokenPayload{
                            nameStart, length, ArgumentIndexOf(nameStart, length)}));
  return std::nullopt;
}

// Reads the separator, a name, and parameters in parentheses. The range is passed from step to
// step and grows, so at the end it spans the whole modifier.
OptionalErrorText ReadFormatArgumentModifier(char16 separator, ExpressionTokenList& list) {
  std::optional<TokenTextRange> range = list.ConsumeChar(separator, nullptr);
  if (!range) return std::nullopt;
  const char16* nameStart = range->end;
  range = list.ConsumeWhile(
      [](char16 c) {
        if (c == u'(') return kStop;
        return IsAlphanumeric(c) || c == u'_' ? kAccept : kFail;
      },
      &*range);
  if (!range) return std::nullopt;
  const char16* nameEnd = range->end;
  range = list.ConsumeChar(u'(', &*range);
  if (!range) return std::nullopt;
  const FormatModifierFactory factory = GetFormatModifierRegistry()->Find(
      HashedStringView::Of(nameStart, static_cast<int32>(nameEnd - nameStart)));
  // An unknown name adds no token, so the separator is left to the literal reader and the text
  // shows as written.
  if (factory == nullptr) return std::nullopt;
  const char16* parametersStart = range->end;
  // A closing parenthesis inside quotes does not end the parameters: in one="a)b" the scan runs on
  // past it. Outside quotes the first one ends them, even after a nested opening parenthesis.
  bool quoteOpen = false;
  int32 backslashes = 0;
  range = list.ConsumeWhile(
      [&](char16 c) {
        if (c == u')') {
          if (!quoteOpen) return kStop;
          backslashes = 0;
        } else if (c == u'"') {
          // A quote after an odd number of backslashes is escaped and stays text.
          if (!quoteOpen) {
            // Backslashes before an opening quote do not count; escaping matters just inside
            // quotes.
            quoteOpen = true;
          } else if (backslashes % 2 == 0) {
            quoteOpen = false;
          }
          backslashes = 0;
        } else if (c == u'\\') {
          ++backslashes;
        } else {
          backslashes = 0;
        }
        return kAccept;
      },
      &*range);
  if (!range) return std::nullopt;
  const char16* parametersEnd = range->end;
  range = list.ConsumeChar(u')', &*range);
  if (!range) return std::nullopt;
  KEEL_CHECK_MSG(tokenizingDefinition != nullptr, "a modifier read outside a definition's Tokenize");
  // The factory gets a strong reference; a definition not held by one is a checked error.
  const CountedRef<FormatPatternDefinition> shared =
      const_cast<FormatPatternDefinition*>(tokenizingDefinition)->AsShared();
  // The factory may come back into Tokenize for sub-patterns, which is why the thread-local
  // pointer is kept as a stack. The parameters are a view into the pattern text, not a copy.
  FormatModifierRef modifier = factory(
      HashedStringView::Of(parametersStart, static_cast<int32>(parametersEnd - parametersStart)), shared);
  if (modifier.IsEmpty()) return std::nullopt;
  // Skips the separator: for |plural(one=x) the stored text is plural(one=x), 13 units long.
  const char16* text = range->start + 1;
  list.AddToken(*range, MakeTokenValue<FormatArgumentModifierToken>(FormatArgumentModifierTokenPayload{
                            text, static_cast<int32>(range->end - text), std::move(modifier)}));
  return std::nullopt;
}

OptionalErrorText ReadFormatEscapedChar(char16 escape, char16 open, char16 close, char16 separator,
                                        ExpressionTokenList& list) {
  std::optional<TokenTextRange> range = list.ConsumeChar(escape, nullptr);
  if (!range) return std::nullopt;
  const std::optional<char16> c = list.ConsumeAnyChar(*range);
  // An escape before any other character, or at the end of the text, adds no token; the literal
  // reader then keeps the escape character itself as text.
  if (!c || (*c != escape && *c != open && *c != close && *c != separator)) return std::nullopt;
  list.AddToken(*range, MakeTokenValue<FormatEscapedCharToken>(FormatEscapedCharTokenPayload{*c}));
  return std::nullopt;
}

OptionalErrorText ReadFormatLiteralText(char16 escape, char16 open, ExpressionTokenList& list) {
  // The first character is accepted whatever it is, since the other readers have already declined
  // it. So an unclosed {abc becomes the literal {abc instead of stopping the tokenizer.
  bool first = true;
  const std::optional<TokenTextRange> range = list.ConsumeWhile(
      [&](char16 c) {
        if (first) {
          first = false;
          return kAccept;
        }
        // The separator does not end a run, so a|b is one literal. A modifier is recognised just
        // where a token starts, as right after an argument.
        return c == escape || c == open ? kStop : kAccept;
      },
      nullptr);
  if (!range) return std::nullopt;
  list.AddToken(*range, MakeTokenValue<FormatLiteralTextToken>(
                            FormatLiteralTextTokenPayload{range->start, range->Length()}));
  return std::nullopt;
}

}  // namespace

FormatPatternDefinition::FormatPatternDefinition()
    : escapeChar_(u'`'), argumentOpenChar_(u'{'), argumentCloseChar_(u'}'), modifierSeparatorChar_(u'|') {
  MakeReaders();
}

void FormatPatternDefinition::MakeReaders() {
  const char16 escape = escapeChar_;
  const char16 open = argumentOpenChar_;
  const char16 close = argumentCloseChar_;
  const char16 separator = modifierSeparatorChar_;
  // The setters call this again, so the old readers must go first. The literal reader has to stay
  // last: it takes any first character and would swallow arguments, modifiers and escapes.
  readers_.Clear();
  readers_.Add(TokenReader([open, close](ExpressionTokenList& list) {
    return ReadFormatArgument(open, close, list);
  }));
  readers_.Add(TokenReader([separator](ExpressionTokenList& list) {
    return ReadFormatArgumentModifier(separator, list);
  }));
  readers_.Add(TokenReader([escape, open, close, separator](ExpressionTokenList& list) {
    return ReadFormatEscapedChar(escape, open, close, separator, list);
  }));
  readers_.Add(TokenReader([escape, open](ExpressionTokenList& list) {
    return ReadFormatLiteralText(escape, open, list);
  }));
}

FormatPatternDefinition& FormatPatternDefinition::SetEscapeChar(char16 c) {
  escapeChar_ = c;
  // The readers hold copies of the characters, so a changed member has no effect on them until
  // they are rebuilt.
  MakeReaders();
  return *this;
}

FormatPatternDefinition& FormatPatternDefinition::SetArgumentOpenChar(char16 c) {
  argumentOpenChar_ = c;
  MakeReaders();
  return *this;
}

FormatPatternDefinition& FormatPatternDefinition::SetArgumentCloseChar(char16 c) {
  argumentCloseChar_ = c;
  MakeReaders();
  return *this;
}

FormatPatternDefinition& FormatPatternDefinition::SetModifierSeparator(char16 c) {
  modifierSeparatorChar_ = c;
  MakeReaders();
  return *this;
}

TokenizerResult FormatPatternDefinition::Tokenize(const char16* text, int32 length) const {
  // Must be a named object that lives until TokenizeText returns, because the modifier reader
  // checks the pointer it sets.
  const TokenizingDefinitionScope scope(this);
  return TokenizeText(ExpressionTextSpan(text, length), readers_);
}

CountedRef<FormatPatternDefinition> GetDefaultFormatPatternDefinition() {
  // Made through MakeCounted so that AsShared works on it when a modifier is read. Initialisation
  // of a local static is thread-safe.
  static const CountedRef<FormatPatternDefinition> definition =
      MakeCounted<FormatPatternDefinition>();
  return definition;
}

// --- Modifier registry ---------------------------------------------------------------------

FormatModifierRegistry::FormatModifierRegistry() {
  struct Entry {
    const char16* name;
    FormatModifierFactory factory;
  };
  static constexpr Entry kEntries[] = {
      {u"plural", &MakeCardinalPluralModifier},
      {u"ordinal", &MakeOrdinalPluralModifier},
      {u"choice", &MakeChoiceModifier},
      {u"hsf", &MakeHangulSuffixModifier},
  };
  for (const Entry& entry : kEntries) {
    int32 length = 0;
    while (entry.name[length] != 0) ++length;
    // These keys borrow string literals, which last for the whole program, so they need no pooling
    // as in Register.
    factories_.Add(HashedStringView::Of(entry.name, length), entry.factory);
  }
}

FormatModifierFactory FormatModifierRegistry::Find(const HashedStringView& name) const {
  ScopedLock lock(lock_);
  const FormatModifierFactory* found = factories_.Find(name);
  // The pointer is copied out while the lock is held, as the map entry may change afterwards. The
  // factory itself runs with the lock released, so it can look up modifiers of its own.
  return found != nullptr ? *found : nullptr;
}

void FormatModifierRegistry::Register(const HashedStringView& keyword, FormatModifierFactory factory) {
  // The pool keeps the characters for the life of the process.
  HashedStringView kept;
  kept.length = keyword.length;
  kept.hash = keyword.hash;
  kept.chars = u"";
  if (keyword.length > 0) {
    uint32 poolHash = 0;
    // Pooling comes before the registry lock is taken, so the two are not nested here. The
    // keyword's hash is reused because the characters are the same.
    kept.chars = GetKeyStringPool()->FindOrAddChars(keyword.chars, keyword.length, &poolHash);
  }
  ScopedLock lock(lock_);
  factories_.Add(kept, factory);
}

void FormatModifierRegistry::Unregister(const HashedStringView& keyword) {
  ScopedLock lock(lock_);
  // Modifiers already made stay in their tokens; removal affects later lookups.
  factories_.Remove(keyword);
}

FormatModifierRegistry* GetFormatModifierRegistry() {
  static FormatModifierRegistry registry;
  return &registry;
}

}  // namespace keel
