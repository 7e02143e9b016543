// The generic tokenizer: token text ranges, tokens and the token list that token readers add
// to, the reader operations they match text with, the ordered reader list and TokenizeText.
#pragma once

#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/containers/growable_array.h"
#include "keel/expressions/tokens/expression_result.h"
#include "keel/expressions/tokens/keyed_callable.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The text a token came from: [start, end), and a tag of two int32 carried along unchanged.
// Ranges made by the token list hold {0, offset of start from the text's beginning}.
struct TokenTextRange {
  const char16* start;
  const char16* end;
  int32 tag[2];

  int32 Length() const { return static_cast<int32>(end - start); }
};

struct ExpressionToken {
  KeyedCallable value;
  TokenTextRange range;
};

using ExpressionTokenArray = GrowableArray<ExpressionToken>;
// The tokens a list reads into: a short text's tokens stay inside the list, without a heap block.
inline constexpr int32 kInlineTokenCount = 8;
using ExpressionTokenBuffer = GrowableArray<ExpressionToken, kInlineTokenCount>;

// The text being tokenized and the reader's position in it.
struct ExpressionTextSpan {
  const char16* begin;
  const char16* end;
  const char16* cursor;

  // The text up to its terminating zero (a null text is empty).
  explicit ExpressionTextSpan(const char16* text);
  ExpressionTextSpan(const char16* text, int32 length)
      : begin(text), end(text + length), cursor(text) {}
};

// What a token reader may return: an error text, or nothing when all went well (whether or
// not it added a token).
using OptionalErrorText = std::optional<WideString>;

// The tokens read so far and the text being read: what every token reader is handed. The
// reader operations look at the text without moving the cursor; adding a token moves it.
class ExpressionTokenList {
 public:
  explicit ExpressionTokenList(const ExpressionTextSpan& text) : text_(text) {}

  ExpressionTokenBuffer& Tokens() { return tokens_; }
  const ExpressionTokenBuffer& Tokens() const { return tokens_; }
  const ExpressionTextSpan& Text() const { return text_; }
  int32 OffsetOf(const char16* p) const { return static_cast<int32>(p - text_.begin); }

  // Appends the token (the value moved in, the source left empty) and moves the cursor to the
  // range's end. A range that does not lie within the text is reported (a non-fatal failed
  // check) and refused: nothing is appended, the cursor stays and the answer is false.
  bool AddToken(const TokenTextRange& range, KeyedCallable&& value);
  // As AddToken, with a value of token type T made from args where the token is appended
  // (MakeTokenValue<T>(args)), so that it is not moved there.
  template <typename T, typename... Args>
  bool AddNewToken(const TokenTextRange& range, Args&&... args) {
    if (!TakeRange(range)) return false;
    new (tokens_) ExpressionToken{MakeTokenValue<T>(std::forward<Args>(args)...), range};
    return true;
  }

  // The tokenizer's own step over text that belongs to no token (white space); p must lie
  // between the cursor and the end of the text.
  void SkipTo(const char16* p) {
    KEEL_CHECK_MSG(p >= text_.cursor && p <= text_.end, "skipping outside the text being read");
    text_.cursor = p;
  }

  // The range [start, end) with the list's tag.
  TokenTextRange MakeRange(const char16* start, const char16* end) const {
    return {start, end, {0, OffsetOf(start)}};
  }

  // The literal (case-sensitive, not empty) at the cursor.
  std::optional<TokenTextRange> MatchText(const char16* literal) const {
    return MatchAt(text_.cursor, literal, nullptr);
  }
  // The next n (at least 1) characters at the cursor, when that many remain.
  std::optional<TokenTextRange> TakeChars(int32 n) const;
  // The literal directly after range, giving the range extended over it.
  std::optional<TokenTextRange> MatchTextAfter(const TokenTextRange& range,
                                               const char16* literal) const {
    return MatchAt(range.end, literal, &range);
  }

  // The same steps in the character-wise form that other token grammars use: each reads from
  // the end of the range it extends, or from the cursor when there is none.
  std::optional<TokenTextRange> ConsumeChar(char16 expected, const TokenTextRange* extend) const;
  std::optional<char16> ConsumeAnyChar(TokenTextRange& extend) const;
  // Verdicts of a ConsumeWhile predicate: take the character, stop before it, or fail.
  static constexpr int32 kAcceptChar = 0;
  static constexpr int32 kStopBeforeChar = 2;
  static constexpr int32 kFailAtChar = 3;
  // The characters the predicate accepts; nothing when it fails or accepts none.
  template <typename Predicate>
  std::optional<TokenTextRange> ConsumeWhile(Predicate&& predicate,
                                             const TokenTextRange* extend) const {
    const char16* from = extend != nullptr ? extend->end : text_.cursor;
    const char16* p = from;
    while (p < text_.end) {
      const int32 verdict = predicate(*p);
      if (verdict == kFailAtChar) return std::nullopt;
      if (verdict != kAcceptChar) break;
      ++p;
    }
    if (p == from) return std::nullopt;
    return extend != nullptr ? TokenTextRange{extend->start, p, {extend->tag[0], extend->tag[1]}}
                             : MakeRange(from, p);
  }

 private:
  // The check of a token's range and the cursor's move to its end (see AddToken).
  bool TakeRange(const TokenTextRange& range);

  // Inline: every token reader tried at a position matches here, most failing at once.
  std::optional<TokenTextRange> MatchAt(const char16* at, const char16* literal,
                                        const TokenTextRange* extend) const {
    if (literal == nullptr || literal[0] == 0 || at < text_.begin) return std::nullopt;
    const char16* p = at;
    for (const char16* l = literal; *l != 0; ++l, ++p) {
      if (p >= text_.end || *p != *l) return std::nullopt;
    }
    if (extend != nullptr) return TokenTextRange{extend->start, p, {extend->tag[0], extend->tag[1]}};
    return MakeRange(at, p);
  }

  ExpressionTokenBuffer tokens_;
  ExpressionTextSpan text_;
};

// A token reader looks at the text at the list's cursor and, when its pattern is there, adds
// one token (or, rarely, several); otherwise it adds nothing.
using TokenReader = BoundFunction<OptionalErrorText(ExpressionTokenList& list)>;

// The ordered token readers of an evaluator. With kSkipWhiteSpace in flags, white space
// between tokens is passed over; otherwise every character must belong to a token.
struct TokenReaderList {
  static constexpr uint8 kSkipWhiteSpace = 1;

  // Readers past this many are found by their first units one by one.
  static constexpr int32 kMaskedReaders = 32;
  static constexpr char16 kMaskedUnits = 128;

  uint8 flags = 0;
  GrowableArray<TokenReader> readers;
  // Beside each reader, the unit that every text it reads begins with, or 0 when that is not
  // one unit. The tokenizer passes over a reader whose unit is not at the cursor without
  // calling it (such a reader would add nothing there), which spares most calls at a position.
  // The hints count only while there is one for every reader.
  GrowableArray<char16> firstUnits;
  // The same hints as sets of the first kMaskedReaders readers (bit i for reader i): those
  // whose first unit is an ASCII unit, by that unit, and those without one. Add and Clear keep
  // them; they count while maskedCount is the number of readers.
  uint32 readersByFirstUnit[kMaskedUnits] = {};
  uint32 readersWithoutFirstUnit = 0;
  int32 maskedCount = 0;

  void Add(TokenReader reader, char16 firstUnit = 0) {
    const int32 index = readers.Count();
    new (readers) TokenReader(std::move(reader));
    firstUnits.Add(firstUnit);
    if (index != maskedCount || index >= kMaskedReaders) return;
    const uint32 bit = 1u << index;
    if (firstUnit == 0) {
      readersWithoutFirstUnit |= bit;
    } else if (firstUnit < kMaskedUnits) {
      readersByFirstUnit[firstUnit] |= bit;
    }
    maskedCount = index + 1;
  }
  void Clear() {
    readers.Clear();
    firstUnits.Clear();
    for (uint32& set : readersByFirstUnit) set = 0;
    readersWithoutFirstUnit = 0;
    maskedCount = 0;
  }
};

using TokenizerResult = ValueOrError<ExpressionTokenArray>;

// Reads the list's text into its tokens: at each position the readers are tried in order
// until one adds a token or moves the cursor, and reading goes on behind it. A reader's error,
// or text that no reader takes, ends it with an error text.
OptionalErrorText ReadTokens(ExpressionTokenList& list, const TokenReaderList& readers);
// ReadTokens over the text, the tokens handed over in an array of their own.
TokenizerResult TokenizeText(const ExpressionTextSpan& text, const TokenReaderList& readers);

// Moves the token in at index (0 to count), shifting the later ones up; the token must not
// be an element of the array. Returns the index.
template <int32 InlineCount>
int32 InsertToken(GrowableArray<ExpressionToken, InlineCount>& tokens, ExpressionToken&& token,
                  int32 index) {
  const std::less<const ExpressionToken*> less;
  KEEL_CHECK_MSG(less(&token, tokens.Data()) || !less(&token, tokens.Data() + tokens.Capacity()),
                 "inserting a token of the array into itself");
  tokens.InsertUnset(index, 1);
  ::new (static_cast<void*>(tokens.Data() + index)) ExpressionToken{std::move(token.value), token.range};
  return index;
}

}  // namespace keel
