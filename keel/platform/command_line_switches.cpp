/*
 * Splits a command line into tokens in place and reads switches from them. The switch test and the
 * value readers go through FindSwitch, which walks the tokens with NextToken and hands back a
 * value as a range inside the caller's text; the readers then copy or parse that range.
 * ReadCommandLineArgument shares the tokenizer but keeps the whole argument. The one piece of
 * shared state is the atomic source pointer, which must be set before CurrentCommandLine can give
 * a text.
 */
#include "keel/platform/command_line_switches.h"

#include <atomic>

#include "keel/base/character_class.h"
#include "keel/base/text_to_number.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

std::atomic<CommandLineSource> g_source{nullptr};

// A half-open range into the scanned text: it owns nothing, has no terminator at end, and is good
// only while that text lives.
struct Token {
  const char16* begin;
  const char16* end;
};

// The next token at or after *cursor; false at the end of the text.
bool NextToken(const char16** cursor, Token* token) {
  const char16* at = *cursor;
  while (*at != 0 && IsWhiteSpace(*at)) ++at;
  if (*at == 0) return false;
  token->begin = at;
  bool quoted = false;
  while (*at != 0 && (quoted || !IsWhiteSpace(*at))) {
    // The quote flips the state but stays in the token. An unclosed one makes the token run to the
    // end of the text.
    if (*at == u'"') quoted = !quoted;
    ++at;
  }
  token->end = at;
  *cursor = at;
  return true;
}

// A text between two double quotes is what they enclose.
void DropEnclosingQuotes(Token* text) {
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (text->end - text->begin >= 2 && text->begin[0] == u'"' && text->end[-1] == u'"') {
    ++text->begin;
    --text->end;
  }
}

enum class SwitchForm { kNone, kBare, kWithValue };

// Whether token is "-name" or "-name=value"; for the second, *value is what follows '='.
SwitchForm MatchSwitch(const Token& token, const char16* name, Token* value) {
  if (name == nullptr || name[0] == 0) return SwitchForm::kNone;
  const char16* at = token.begin;
  if (at == token.end || *at != u'-') return SwitchForm::kNone;
  ++at;
  for (const char16* n = name; *n != 0; ++n, ++at) {
    // The token ending first means that name is longer: "-nothread" does not carry "nothreading".
    if (at == token.end || ToLowerAscii(*at) != ToLowerAscii(*n)) return SwitchForm::kNone;
  }
  if (at == token.end) return SwitchForm::kBare;
  // A longer switch stops here: "-namex" tested for "name" leaves at on 'x'.
  if (*at != u'=') return SwitchForm::kNone;
  *value = {at + 1, token.end};
  return SwitchForm::kWithValue;
}

// Finds the first token carrying the switch (with a value, when wantValue); the value, quotes
// removed, goes to *value.
bool FindSwitch(const char16* commandLine, const char16* name, bool wantValue, Token* value) {
  if (commandLine == nullptr) return false;
  const char16* cursor = commandLine;
  Token token;
  while (NextToken(&cursor, &token)) {
    const SwitchForm form = MatchSwitch(token, name, value);
    // When a value is wanted, a bare switch does not end the search: "-threads -threads=5" goes on
    // to the second token and finds 5.
    if (form == SwitchForm::kBare && !wantValue) return true;
    if (form == SwitchForm::kWithValue) {
      DropEnclosingQuotes(value);
      return true;
    }
  }
  return false;
}

// The value as a terminated text in a fixed buffer; false when it is empty or too long to be a
// number.
template <int32 N>
bool CopyValue(const Token& value, char16 (&buffer)[N]) {
  const int64 length = value.end - value.begin;
  // N counts the terminator too, so the 64-unit buffer of ReadSwitchValue takes at most 63 units.
  if (length <= 0 || length >= N) return false;
  for (int64 i = 0; i < length; ++i) buffer[i] = value.begin[i];
  buffer[length] = 0;
  return true;
}

// The switch's value read by parse (a text-to-number reader), which must take all of it.
template <class T, class Parse>
bool ReadSwitchValue(const char16* commandLine, const char16* switchName, T* out, Parse parse) {
  Token value;
  char16 text[64];
  if (!FindSwitch(commandLine, switchName, true, &value) || !CopyValue(value, text)) return false;
  const char16* end = nullptr;
  const T number = parse(text, &end);
  // Either nothing was read or something follows the number, as in "12abc"; *out is not yet
  // touched.
  if (end == text || *end != 0) return false;
  *out = number;
  return true;
}

}  // namespace

void SetCommandLineSource(CommandLineSource source) {
  // The release store pairs with the acquire load in CurrentCommandLine, so what was written
  // before installing the reader is visible to the thread that calls it.
  g_source.store(source, std::memory_order_release);
}

const char16* CurrentCommandLine() {
  // Loaded once, so that the null test and the call use the same pointer even if the source is
  // replaced in between.
  const CommandLineSource source = g_source.load(std::memory_order_acquire);
  return source != nullptr ? source() : nullptr;
}

bool ReadCommandLineArgument(const char16** cursor, WideString* argument) {
  Token token;
  if (cursor == nullptr || *cursor == nullptr || !NextToken(cursor, &token)) return false;
  Token whole = token;
  DropEnclosingQuotes(&whole);
  // begin moves only when quotes enclosed the whole token.
  if (whole.begin != token.begin) {
    *argument = WideString(whole.begin, static_cast<int32>(whole.end - whole.begin));
    return true;
  }
  // The search starts at the second unit, so a leading '=' is not taken as the separator. For
  // -name="a b" the argument is built from "-name=" and then "a b".
  const char16* sign = token.begin + 1;
  while (sign < token.end && *sign != u'=') ++sign;
  // Without '=' the value is empty and the first part is the whole token.
  const char16* valueBegin = sign < token.end ? sign + 1 : token.end;
  Token value{valueBegin, token.end};
  DropEnclosingQuotes(&value);
  *argument = WideString(token.begin, static_cast<int32>(valueBegin - token.begin));
  argument->AppendUnits(value.begin, static_cast<int32>(value.end - value.begin));
  return true;
}

bool CommandLineHasSwitch(const char16* commandLine, const char16* switchName) {
  Token value;
  return FindSwitch(commandLine, switchName, false, &value);
}

bool CommandLineSwitchValue(const char16* commandLine, const char16* switchName, int32* out) {
  const auto decimal = [](const char16* text, const char16** end) {
    return TextToInt32(text, end);
  };
  return ReadSwitchValue(commandLine, switchName, out, decimal);
}

bool CommandLineSwitchValue(const char16* commandLine, const char16* switchName, float* out) {
  return ReadSwitchValue(commandLine, switchName, out, &TextToFloat);
}

bool CommandLineSwitchValue(const char16* commandLine, const char16* switchName, char16* out,
                            int32 capacity) {
  Token value;
  if (out == nullptr || capacity < 1 || !FindSwitch(commandLine, switchName, true, &value)) {
    return false;
  }
  int64 length = value.end - value.begin;
  if (length > capacity - 1) length = capacity - 1;
  for (int64 i = 0; i < length; ++i) out[i] = value.begin[i];
  out[length] = 0;
  return true;
}

bool CommandLineSwitchValue(const char16* commandLine, const char16* switchName, WideString* out) {
  Token value;
  if (!FindSwitch(commandLine, switchName, true, &value)) return false;
  const int64 length = value.end - value.begin;
  // Keeps the cast within int32, with one unit to spare.
  if (length > 0x7ffffffe) return false;
  *out = WideString(value.begin, static_cast<int32>(length));
  return true;
}

}  // namespace keel
