// The format-pattern grammar: argument references in braces, modifiers after '|', the grave
// accent escape and literal runs; the definition that carries the special characters and the
// token readers, the tokens, and the registry of modifier factories.
#pragma once

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/expressions/tokens/keyed_callable.h"
#include "keel/expressions/tokens/token_list.h"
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

// The payloads of the four kinds of pattern token (the values of the generic tokenizer's
// tokens). The views point into the pattern text.
struct FormatArgumentTokenPayload {
  const char16* name;
  int32 nameLength;
  int32 index;  // the decimal index, -1 when the name is not one
};
struct FormatLiteralTextTokenPayload {
  const char16* chars;
  int32 length;
};
struct FormatEscapedCharTokenPayload {
  char16 character;
};
// The modifier as written after the separator, and the modifier made from it.
struct FormatArgumentModifierTokenPayload {
  const char16* text;
  int32 textLength;
  FormatModifierRef modifier;
};

template <>
struct IsBitwiseRelocatable<FormatArgumentModifierTokenPayload> : std::true_type {};

const ExprTokenTypeId* FormatArgumentTokenTypeId();
const ExprTokenTypeId* FormatLiteralTextTokenTypeId();
const ExprTokenTypeId* FormatEscapedCharTokenTypeId();
const ExprTokenTypeId* FormatArgumentModifierTokenTypeId();

using FormatArgumentToken = TokenType<&FormatArgumentTokenTypeId, FormatArgumentTokenPayload>;
using FormatLiteralTextToken = TokenType<&FormatLiteralTextTokenTypeId, FormatLiteralTextTokenPayload>;
using FormatEscapedCharToken = TokenType<&FormatEscapedCharTokenTypeId, FormatEscapedCharTokenPayload>;
using FormatArgumentModifierToken =
    TokenType<&FormatArgumentModifierTokenTypeId, FormatArgumentModifierTokenPayload>;

// The grammar of one kind of pattern, always held through a CountedRef. The setters are for
// making a definition of one's own before patterns use it: a definition in use is not changed.
class FormatPatternDefinition : public WeakSelfReference<FormatPatternDefinition> {
 public:
  // The grave accent, the two braces and the vertical bar, and the four readers in trial
  // order: argument, modifier, escaped character, literal text.
  // Each reader keeps the four characters by value, so a copy's readers never point into
  // the original; a copy is not shared until a CountedRef owner is made for it.
  FormatPatternDefinition();

  // A strong reference to this definition; one not held by a CountedRef is a checked error.
  CountedRef<FormatPatternDefinition> AsShared() { return ToCountedRef(); }

  char16 EscapeChar() const { return escapeChar_; }
  char16 ArgumentOpenChar() const { return argumentOpenChar_; }
  char16 ArgumentCloseChar() const { return argumentCloseChar_; }
  char16 ModifierSeparator() const { return modifierSeparatorChar_; }
  // Each stores one of the four characters (the readers follow) and returns the definition,
  // so that calls chain.
  FormatPatternDefinition& SetEscapeChar(char16 c);
  FormatPatternDefinition& SetArgumentOpenChar(char16 c);
  FormatPatternDefinition& SetArgumentCloseChar(char16 c);
  FormatPatternDefinition& SetModifierSeparator(char16 c);

  bool IsLiteralStop(char16 c) const { return c == escapeChar_ || c == argumentOpenChar_; }
  bool IsEscapable(char16 c) const {
    return c == escapeChar_ || c == argumentOpenChar_ || c == argumentCloseChar_ ||
           c == modifierSeparatorChar_;
  }
  // Cuts the text into tokens with the generic tokenizer. Modifier factories are given this
  // definition (so it must be shared while it tokenizes).
  TokenizerResult Tokenize(const char16* text, int32 length) const;

 private:
  void MakeReaders();

  char16 escapeChar_;
  char16 argumentOpenChar_;
  char16 argumentCloseChar_;
  char16 modifierSeparatorChar_;
  TokenReaderList readers_;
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
  // Adds the keyword, replacing the factory of an equal one. The keyword's characters are
  // kept for the life of the process, so the caller's may go.
  void Register(const HashedStringView& keyword, FormatModifierFactory factory);
  // Nothing when the keyword is not registered.
  void Unregister(const HashedStringView& keyword);

 private:
  HashMap<HashedStringView, FormatModifierFactory, HashedStringViewRules> factories_;
  mutable Lock lock_;
};

FormatModifierRegistry* GetFormatModifierRegistry();

}  // namespace keel
