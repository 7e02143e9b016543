// The format-pattern grammar: argument references in braces, modifiers after '|', the grave
// accent escape and literal runs; the definition that carries the special characters and the
// token readers, the tokens, and the registry of modifier factories.
#pragma once

#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/platform/lock.h"
#include "keel/platform/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

class Culture;
struct FormatArgValue;
struct FormatContext;

// A piece of a pattern: a view into the pattern text, or owning its characters in storage
// (a quoted piece unquoted into a copy). The hash is ByteRangeHash of the characters.
struct HashedStringView {
  const char16* chars = nullptr;
  int32 length = 0;
  uint32 hash = 0;
  WideString storage;

  HashedStringView() = default;
  // A copy or a move of a view that owns its characters points into its own storage.
  HashedStringView(const HashedStringView& other);
  HashedStringView(HashedStringView&& other) noexcept;
  HashedStringView& operator=(const HashedStringView& other);
  HashedStringView& operator=(HashedStringView&& other) noexcept;

  static HashedStringView Of(const char16* chars, int32 length);
  // Takes the characters into its own storage.
  static HashedStringView Owning(WideString text);
  bool Equals(const HashedStringView& other) const;
};

struct HashedStringViewRules {
  static uint32 Hash(const HashedStringView& key) { return key.hash; }
  static bool Matches(const HashedStringView& a, const HashedStringView& b) { return a.Equals(b); }
};

// The CRC-32 of the 2·length bytes of the characters, seed 0 (the hash of pattern pieces).
uint32 ByteRangeHash(const char16* chars, int32 length);

// A modifier that picks the wording of an argument by its value. Modifiers are immutable and
// reached only under the lock of the pattern that owns their token.
class FormatArgumentModifier {
 public:
  virtual ~FormatArgumentModifier() = default;
  virtual bool Validate(const CountedRef<Culture>& culture,
                        GrowableArray<WideString>& messages) const = 0;
  virtual void Evaluate(const FormatArgValue& value, const FormatContext& context,
                        WideString& out) const = 0;
  virtual void CollectArgumentNames(GrowableArray<WideString>& names) const = 0;
  virtual void GetLengthEstimate(int32* length, bool* usesArguments) const = 0;
};

using FormatModifierRef = CountedRef<FormatArgumentModifier, RefMode::kSingleThreaded>;

enum class FormatTokenKind : uint8 { kArgument, kModifier, kEscapedChar, kLiteralText };

// One token of a pattern. chars views the pattern text: the argument's name, the modifier as
// written after the separator, or the literal run.
struct FormatToken {
  FormatTokenKind kind = FormatTokenKind::kLiteralText;
  int32 start = 0;  // the token's range in the pattern text
  int32 length = 0;
  const char16* chars = nullptr;
  int32 charsLength = 0;
  int32 index = -1;  // argument tokens: the decimal index, -1 when the name is not one
  char16 character = 0;  // escaped-character tokens
  FormatModifierRef modifier;
};

class FormatPatternDefinition;

// The tokenizer's view of the pattern text for the readers. Consume operations read from the
// end of the range they extend (or from the current position) and do not move it; AddToken
// moves the current position to the end of the token.
class FormatTokenStream {
 public:
  struct Range {
    int32 start;
    int32 end;
  };
  // What a ConsumeWhile predicate answers for each character.
  enum ScanAnswer : uint8 { kAccept = 0, kStop = 2, kFail = 3 };

  FormatTokenStream(const char16* text, int32 length, GrowableArray<FormatToken>& tokens)
      : text_(text), length_(length), tokens_(tokens) {}

  // Each consume reads at the end of the range and extends it on success; a range begins at
  // the current position (BeginRange).
  void BeginRange(Range* range) const { *range = Range{position_, position_}; }
  bool ConsumeChar(char16 expected, Range* range);
  // A run of at least one accepted character; false when the predicate fails or accepts none.
  template <typename Predicate>
  bool ConsumeWhile(Predicate&& predicate, Range* range) {
    int32 at = range->end;
    while (at < length_) {
      const ScanAnswer answer = predicate(text_[at]);
      if (answer == kFail) return false;
      if (answer == kStop) break;
      ++at;
    }
    if (at == range->end) return false;
    range->end = at;
    return true;
  }
  bool ConsumeAnyChar(Range* range, char16* out);
  // Appends the token over the range and moves the current position to its end.
  void AddToken(const Range& range, FormatToken token);
  const char16* Text() const { return text_; }
  int32 Position() const { return position_; }
  int32 Length() const { return length_; }
  int32 TokenCount() const { return tokens_.Count(); }

 private:
  const char16* text_;
  int32 length_;
  int32 position_ = 0;
  GrowableArray<FormatToken>& tokens_;
};

// A reader adds at most one token at the current position and never fails.
using FormatTokenReader = void (*)(const FormatPatternDefinition& definition,
                                   FormatTokenStream& stream);

// The grammar of one kind of pattern. Immutable once made; always held through a CountedRef.
class FormatPatternDefinition : public WeakSelfReference<FormatPatternDefinition> {
 public:
  // The grave accent, the two braces and the vertical bar, and the four readers in trial
  // order: argument, modifier, escaped character, literal text.
  FormatPatternDefinition();

  // A strong reference to this definition; one not held by a CountedRef is a checked error.
  CountedRef<FormatPatternDefinition> AsShared() { return ToCountedRef(); }

  bool IsLiteralStop(char16 c) const { return c == escapeChar || c == argumentOpenChar; }
  bool IsEscapable(char16 c) const {
    return c == escapeChar || c == argumentOpenChar || c == argumentCloseChar ||
           c == modifierSeparatorChar;
  }
  // Cuts the text into tokens; every position yields one, so tokenizing always reaches the end.
  void Tokenize(const char16* text, int32 length, GrowableArray<FormatToken>& tokens) const;

  char16 escapeChar;
  char16 argumentOpenChar;
  char16 argumentCloseChar;
  char16 modifierSeparatorChar;
  GrowableArray<FormatTokenReader> readers;
};

// The shared default definition; every call gives a new strong reference.
CountedRef<FormatPatternDefinition> GetDefaultFormatPatternDefinition();

// Builds a modifier from its parameter text, or gives null when the text does not fit it.
using FormatModifierFactory = FormatModifierRef (*)(const HashedStringView& parameters,
                                                    const CountedRef<FormatPatternDefinition>& definition);

class FormatModifierRegistry {
 public:
  // Registers the four modifiers: "plural", "ordinal", "choice" and "hsf".
  FormatModifierRegistry();
  // The factory of that name (exact case), or null.
  FormatModifierFactory Find(const HashedStringView& name) const;

 private:
  HashMap<HashedStringView, FormatModifierFactory, HashedStringViewRules> factories_;
  mutable Lock lock_;
};

FormatModifierRegistry* GetFormatModifierRegistry();

}  // namespace keel
