// The format-pattern grammar: the token readers, the default definition and the modifier
// registry.
#include "keel/text/culture/format_pattern_definition.h"

#include <utility>

#include "keel/platform/character_class.h"
#include "keel/platform/check.h"
#include "keel/strings/string_hash.h"
#include "keel/text/culture/format_modifiers.h"

namespace keel {

uint32 ByteRangeHash(const char16* chars, int32 length) {
  const uint32* table = StringHashByteTable();
  uint32 crc = 0;
  for (int32 i = 0; i < length; ++i) {
    const uint16 unit = chars[i];
    crc = (crc >> 8) ^ table[(crc ^ (unit & 0xff)) & 0xff];
    crc = (crc >> 8) ^ table[(crc ^ (unit >> 8)) & 0xff];
  }
  return crc;
}

HashedStringView::HashedStringView(const HashedStringView& other)
    : chars(other.chars), length(other.length), hash(other.hash), storage(other.storage) {
  if (!storage.IsEmpty()) chars = storage.Chars();
}

HashedStringView::HashedStringView(HashedStringView&& other) noexcept
    : chars(other.chars), length(other.length), hash(other.hash), storage(std::move(other.storage)) {
  if (!storage.IsEmpty()) chars = storage.Chars();
}

HashedStringView& HashedStringView::operator=(const HashedStringView& other) {
  if (this != &other) *this = HashedStringView(other);
  return *this;
}

HashedStringView& HashedStringView::operator=(HashedStringView&& other) noexcept {
  if (this == &other) return *this;
  chars = other.chars;
  length = other.length;
  hash = other.hash;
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

// --- Token stream --------------------------------------------------------------------------

bool FormatTokenStream::ConsumeChar(char16 expected, Range* range) {
  if (range->end >= length_ || text_[range->end] != expected) return false;
  ++range->end;
  return true;
}

bool FormatTokenStream::ConsumeAnyChar(Range* range, char16* out) {
  if (range->end >= length_) return false;
  *out = text_[range->end++];
  return true;
}

void FormatTokenStream::AddToken(const Range& range, FormatToken token) {
  KEEL_CHECK_MSG(range.start == position_ && range.end > range.start && range.end <= length_,
                 "a token outside the text being tokenized");
  token.start = range.start;
  token.length = range.end - range.start;
  position_ = range.end;
  new (tokens_) FormatToken(std::move(token));
}

// --- Readers -------------------------------------------------------------------------------

namespace {

using Range = FormatTokenStream::Range;
using ScanAnswer = FormatTokenStream::ScanAnswer;

// The decimal value of a name made only of digits, or -1 (also for names beyond int32).
int32 ArgumentIndexOf(const char16* name, int32 length) {
  if (length == 0) return -1;
  int64 index = 0;
  for (int32 i = 0; i < length; ++i) {
    if (!IsDigit(name[i])) return -1;
    index = index * 10 + (name[i] - u'0');
    if (index > 0x7fffffff) return -1;
  }
  return static_cast<int32>(index);
}

void ReadFormatArgument(const FormatPatternDefinition& definition, FormatTokenStream& stream) {
  Range range;
  stream.BeginRange(&range);
  if (!stream.ConsumeChar(definition.argumentOpenChar, &range)) return;
  const int32 nameStart = range.end;
  const char16 close = definition.argumentCloseChar;
  if (!stream.ConsumeWhile(
          [close](char16 c) { return c == close ? FormatTokenStream::kStop : FormatTokenStream::kAccept; },
          &range)) {
    return;
  }
  const int32 nameEnd = range.end;
  if (!stream.ConsumeChar(close, &range)) return;
  FormatToken token;
  token.kind = FormatTokenKind::kArgument;
  token.chars = stream.Text() + nameStart;
  token.charsLength = nameEnd - nameStart;
  token.index = ArgumentIndexOf(token.chars, token.charsLength);
  stream.AddToken(range, std::move(token));
}

void ReadFormatArgumentModifier(const FormatPatternDefinition& definition,
                                FormatTokenStream& stream) {
  Range range;
  stream.BeginRange(&range);
  if (!stream.ConsumeChar(definition.modifierSeparatorChar, &range)) return;
  const int32 nameStart = range.end;
  if (!stream.ConsumeWhile(
          [](char16 c) {
            if (c == u'(') return FormatTokenStream::kStop;
            return IsAlphanumeric(c) || c == u'_' ? FormatTokenStream::kAccept
                                                  : FormatTokenStream::kFail;
          },
          &range)) {
    return;
  }
  const int32 nameEnd = range.end;
  if (!stream.ConsumeChar(u'(', &range)) return;
  const FormatModifierFactory factory = GetFormatModifierRegistry()->Find(
      HashedStringView::Of(stream.Text() + nameStart, nameEnd - nameStart));
  if (factory == nullptr) return;
  const int32 parametersStart = range.end;
  bool quoteOpen = false;
  int32 backslashes = 0;
  if (!stream.ConsumeWhile(
          [&](char16 c) {
            if (c == u')') {
              if (!quoteOpen) return FormatTokenStream::kStop;
              backslashes = 0;
            } else if (c == u'"') {
              // A quote after an odd number of backslashes is escaped and stays text.
              if (!quoteOpen) {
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
            return FormatTokenStream::kAccept;
          },
          &range)) {
    return;
  }
  const int32 parametersEnd = range.end;
  if (!stream.ConsumeChar(u')', &range)) return;
  // The factory gets a strong reference; a definition not held by one is a checked error.
  const CountedRef<FormatPatternDefinition> shared =
      const_cast<FormatPatternDefinition&>(definition).AsShared();
  FormatModifierRef modifier = factory(
      HashedStringView::Of(stream.Text() + parametersStart, parametersEnd - parametersStart), shared);
  if (modifier.IsEmpty()) return;
  FormatToken token;
  token.kind = FormatTokenKind::kModifier;
  token.chars = stream.Text() + range.start + 1;
  token.charsLength = range.end - range.start - 1;
  token.modifier = std::move(modifier);
  stream.AddToken(range, std::move(token));
}

void ReadFormatEscapedChar(const FormatPatternDefinition& definition, FormatTokenStream& stream) {
  Range range;
  stream.BeginRange(&range);
  if (!stream.ConsumeChar(definition.escapeChar, &range)) return;
  char16 c = 0;
  if (!stream.ConsumeAnyChar(&range, &c) || !definition.IsEscapable(c)) return;
  FormatToken token;
  token.kind = FormatTokenKind::kEscapedChar;
  token.character = c;
  stream.AddToken(range, std::move(token));
}

void ReadFormatLiteralText(const FormatPatternDefinition& definition, FormatTokenStream& stream) {
  Range range;
  stream.BeginRange(&range);
  bool first = true;
  if (!stream.ConsumeWhile(
          [&](char16 c) {
            if (first) {
              first = false;
              return FormatTokenStream::kAccept;
            }
            return definition.IsLiteralStop(c) ? FormatTokenStream::kStop : FormatTokenStream::kAccept;
          },
          &range)) {
    return;
  }
  FormatToken token;
  token.kind = FormatTokenKind::kLiteralText;
  token.chars = stream.Text() + range.start;
  token.charsLength = range.end - range.start;
  stream.AddToken(range, std::move(token));
}

}  // namespace

FormatPatternDefinition::FormatPatternDefinition()
    : escapeChar(u'`'), argumentOpenChar(u'{'), argumentCloseChar(u'}'), modifierSeparatorChar(u'|') {
  readers.Add(&ReadFormatArgument);
  readers.Add(&ReadFormatArgumentModifier);
  readers.Add(&ReadFormatEscapedChar);
  readers.Add(&ReadFormatLiteralText);
}

void FormatPatternDefinition::Tokenize(const char16* text, int32 length,
                                       GrowableArray<FormatToken>& tokens) const {
  FormatTokenStream stream(text, length, tokens);
  while (stream.Position() < stream.Length()) {
    const int32 before = stream.TokenCount();
    for (FormatTokenReader reader : readers) {
      reader(*this, stream);
      if (stream.TokenCount() != before) break;
    }
    // A definition whose readers all decline here would loop for ever; stop instead.
    if (stream.TokenCount() == before) break;
  }
}

CountedRef<FormatPatternDefinition> GetDefaultFormatPatternDefinition() {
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
    factories_.Add(HashedStringView::Of(entry.name, length), entry.factory);
  }
}

FormatModifierFactory FormatModifierRegistry::Find(const HashedStringView& name) const {
  ScopedLock lock(lock_);
  const FormatModifierFactory* found = factories_.Find(name);
  return found != nullptr ? *found : nullptr;
}

FormatModifierRegistry* GetFormatModifierRegistry() {
  static FormatModifierRegistry registry;
  return &registry;
}

}  // namespace keel
