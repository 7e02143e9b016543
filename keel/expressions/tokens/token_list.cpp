// Token lists, the reader operations and the tokenizer loop.
#include "keel/expressions/tokens/token_list.h"

#include <bit>
#include <functional>
#include <limits>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/expressions/tokens/expression_messages.h"

namespace keel {

namespace {

// How much of unreadable text an error quotes.
constexpr int32 kQuotedUnits = 16;

WideString PositionText(int32 offset) {
  WideString text;
  text.AppendInt(offset + 1);
  return text;
}

}  // namespace

ExpressionTextSpan::ExpressionTextSpan(const char16* text) {
  if (text == nullptr) text = u"";
  // Offsets are int32: a longer text is read as far as they reach.
  int32 length = 0;
  while (length < std::numeric_limits<int32>::max() && text[length] != 0) ++length;
  begin = text;
  end = text + length;
  cursor = text;
}

bool ExpressionTokenList::TakeRange(const TokenTextRange& range) {
  // A token's text is read again later (error texts quote it), so it must be text of this list.
  const std::less<const char16*> less;
  const bool inside = !less(range.start, text_.begin) && !less(range.end, range.start) &&
                      !less(text_.end, range.end);
  if (!KEEL_ENSURE_MSG(inside, "a token range lies outside the text being read")) return false;
  text_.cursor = range.end;
  return true;
}

bool ExpressionTokenList::AddToken(const TokenTextRange& range, KeyedCallable&& value) {
  if (!TakeRange(range)) return false;
  new (tokens_) ExpressionToken{std::move(value), range};
  return true;
}

std::optional<TokenTextRange> ExpressionTokenList::TakeChars(int32 n) const {
  if (n < 1 || text_.end - text_.cursor < n) return std::nullopt;
  return MakeRange(text_.cursor, text_.cursor + n);
}

std::optional<TokenTextRange> ExpressionTokenList::ConsumeChar(char16 expected,
                                                               const TokenTextRange* extend) const {
  const char16* from = extend != nullptr ? extend->end : text_.cursor;
  if (from >= text_.end || *from != expected) return std::nullopt;
  if (extend != nullptr) return TokenTextRange{extend->start, from + 1, {extend->tag[0], extend->tag[1]}};
  return MakeRange(from, from + 1);
}

std::optional<char16> ExpressionTokenList::ConsumeAnyChar(TokenTextRange& extend) const {
  if (extend.end < text_.begin || extend.end >= text_.end) return std::nullopt;
  const char16 c = *extend.end;
  ++extend.end;
  return c;
}

OptionalErrorText ReadTokens(ExpressionTokenList& list, const TokenReaderList& readers) {
  const bool skipWhiteSpace = (readers.flags & TokenReaderList::kSkipWhiteSpace) != 0;
  const int32 readerCount = readers.readers.Count();
  const TokenReader* const readerData = readers.readers.Data();
  const bool hinted = readers.firstUnits.Count() == readerCount;
  const char16* const firstUnits = hinted ? readers.firstUnits.Data() : nullptr;
  // With every reader in the sets, a position of an ASCII unit visits only its candidates.
  const bool masked = hinted && readers.maskedCount == readerCount;
  while (list.Text().cursor < list.Text().end) {
    const char16* position = list.Text().cursor;
    if (skipWhiteSpace && IsWhiteSpace(*position)) {
      list.SkipTo(position + 1);
      continue;
    }
    const int32 tokensBefore = list.Tokens().Count();
    // Calls reader i; true once it has read something here (or failed, with error set).
    OptionalErrorText error;
    auto read = [&](int32 i) {
      const TokenReader& reader = readerData[i];
      if (!reader.IsBound()) return false;
      // The answer is looked at where the reader built it; only an error is moved out.
      OptionalErrorText answer = reader.Invoke(list);
      if (answer.has_value()) {
        error = std::move(answer);
        return true;
      }
      return list.Text().cursor != position || list.Tokens().Count() != tokensBefore;
    };
    if (masked && *position < TokenReaderList::kMaskedUnits) {
      for (uint32 set = readers.readersByFirstUnit[*position] | readers.readersWithoutFirstUnit; set != 0;
           set &= set - 1) {
        if (read(std::countr_zero(set))) break;
      }
    } else {
      for (int32 i = 0; i < readerCount; ++i) {
        if (firstUnits != nullptr && firstUnits[i] != 0 && firstUnits[i] != *position) continue;
        if (read(i)) break;
      }
    }
    if (error.has_value()) return error;
    if (list.Text().cursor == position) {
      const char16* quoteEnd = position;
      while (quoteEnd < list.Text().end && quoteEnd - position < kQuotedUnits &&
             !IsWhiteSpace(*quoteEnd)) {
        ++quoteEnd;
      }
      const WideString args[2] = {PositionText(list.OffsetOf(position)),
                                  WideString(position, static_cast<int32>(quoteEnd - position))};
      return ExpressionMessageText(expression_messages::kUnexpectedText, args, 2);
    }
  }
  return std::nullopt;
}

TokenizerResult TokenizeText(const ExpressionTextSpan& text, const TokenReaderList& readers) {
  ExpressionTokenList list(text);
  if (OptionalErrorText error = ReadTokens(list, readers)) return TokenizerResult::FromError(std::move(*error));
  ExpressionTokenBuffer& read = list.Tokens();
  ExpressionTokenArray tokens;
  tokens.Reset(read.Count());
  for (ExpressionToken& token : read) new (tokens) ExpressionToken{std::move(token.value), token.range};
  return TokenizerResult(std::move(tokens));
}

}  // namespace keel
